// What vrnctl trace makes of a line of bytes: escapes for NUL and for bytes
// that are not UTF-8, and pieces that never split an escape or a character.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "input_line.h"
#include "utf8_cut.h"

namespace {

// Undoes the two escapes (a reader that knows the input had no backslashes).
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
      out += '\0';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8ValidLength(p + i, s.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

TEST(InputLine, EscapesNulAndBytesThatAreNotUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"NUL in the middle", std::string("abc\0def", 7), "abc\\0def"},
      {"a run of 0x80", "\x80\x80\x80", "\\x80\\x80\\x80"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"cut sequence at the end", "euro \xE2\x82", "euro \\xE2\\x82"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"valid UTF-8 stays", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a backslash stays as it is", "a\\0b\\x41", "a\\0b\\x41"},
      {"control bytes other than NUL stay", "tab\there\x1b", "tab\there\x1b"},
      {"empty line", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputLinePieces(c.in), std::vector<std::string>{c.out});
  }
}

TEST(InputLine, PiecesNeverSplitAnEscapeOrACharacter) {
  // 100 KB of 0x80: four bytes each once escaped, 256 to a piece.
  const std::vector<std::string> run = InputLinePieces(std::string(100 * 1024, '\x80'));
  ASSERT_EQ(run.size(), 400u);
  for (const std::string& p : run) EXPECT_EQ(p.size(), 1024u);

  // A piece size that an escape or a character would straddle.
  const std::string mixed = std::string("a\0", 2) + std::string(10, '\xff') + "\xF0\x9F\x98\x80\xE2\x82\xAC" + "xyz";
  for (size_t max : {4, 5, 6, 7, 9}) {
    SCOPED_TRACE(max);
    std::string joined;
    for (const std::string& p : InputLinePieces(mixed, max)) {
      EXPECT_LE(p.size(), max);
      EXPECT_TRUE(ValidUtf8(p)) << p;
      // Each piece reads back on its own: no escape was cut.
      joined += Unescape(p);
    }
    EXPECT_EQ(joined, mixed);
  }
}

TEST(InputLine, RandomBytesReadBackExactly) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 3000, '\0');
    for (char& b : bytes) {
      b = static_cast<char>(random() % 256);
      if (b == '\\' || b == '\n') b = 'x';
    }
    std::string joined;
    for (const std::string& p : InputLinePieces(bytes)) {
      ASSERT_LE(p.size(), TRACE_PIECE_MAX);
      ASSERT_TRUE(ValidUtf8(p));
      ASSERT_EQ(p.find('\0'), std::string::npos);
      joined += Unescape(p);
    }
    ASSERT_EQ(joined, bytes) << "round " << round;
  }
}

}  // namespace
