// The one cut of UTF-8 text that every fixed-size text field uses.
#include <gtest/gtest.h>

#include <string>

#include "utf8_cut.h"

namespace {

// Runs Utf8CutLength over a table of texts and byte limits and compares the length it keeps: the
// whole text if it fits, otherwise the limit, moved back to the start of a character that it would
// split.
TEST(Utf8Cut, NeverSplitsACharacter) {
  const std::string e2 = "\xc3\xa9";          // 2 bytes
  const std::string euro = "\xe2\x82\xac";    // 3 bytes
  const std::string clef = "\xf0\x9d\x84\x9e";  // 4 bytes
  struct Case {
    const char* what;
    std::string text;
    size_t limit;
    // "a" and the 3-byte sign make 4 bytes: limits 2 and 3 both keep 1, limit 4 keeps 4.
    size_t kept;
  } cases[] = {
      {"fits", "abc", 3, 3},
      {"ascii", "abcdef", 4, 4},
      {"limit 0", "abc", 0, 0},
      {"2-byte after the cut", "ab" + e2, 2, 2},
      {"2-byte split", "ab" + e2, 3, 2},
      {"3-byte split after 1", "a" + euro, 2, 1},
      {"3-byte split after 2", "a" + euro, 3, 1},
      {"3-byte whole", "a" + euro + "b", 4, 4},
      {"4-byte split after 3", clef + "x", 3, 0},
      {"4-byte whole", clef + "x", 4, 4},
      {"whole character, then a stray continuation byte", e2 + "\x80" "x", 2, 2},
      {"continuation bytes without a lead", "\x80\x80\x80\x80\x80", 3, 3},
      {"an invalid lead byte is cut as it is", "a\xff\x80" "b", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8CutLength(c.text.data(), c.text.size(), c.limit), c.kept) << c.what;
  }
}

}  // namespace
