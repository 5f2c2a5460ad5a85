// The first divergence of two line sequences as a unified hunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "first_hunk.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.push_back(std::string(1, c));
  return out;
}

// The hunk as one text: each line its op and its text ("-c" "+C").
std::string Hunk(const std::string& a, const std::string& b) {
  const std::vector<std::string> la = Lines(a), lb = Lines(b);
  std::vector<const std::string*> pa, pb;
  for (const std::string& s : la) pa.push_back(&s);
  for (const std::string& s : lb) pb.push_back(&s);
  std::string out;
  for (const HunkLine& h : FirstHunk(pa, pb, 3)) {
    out += h.op;
    out += h.op == '+' ? lb[h.b] : la[h.a];
    out += ' ';
  }
  return out;
}

TEST(FirstHunk, ShowsTheFirstChangeWithThreeLinesAround) {
  struct Case {
    const char* a;
    const char* b;
    const char* hunk;
  } cases[] = {
      {"abcdefgh", "abcdefgh", ""},
      {"", "", ""},
      {"abcdefgh", "abcdXfgh", " b  c  d -e +X  f  g  h "},
      {"abcdefgh", "abcdxefgh", " b  c  d +x  e  f  g "},
      {"abcdefgh", "abcdfgh", " b  c  d -e  f  g  h "},
      {"abc", "", "-a -b -c "},
      {"", "xy", "+x +y "},
      // A second change farther away than six equal lines is not shown.
      {"aXcdefghijkYm", "aZcdefghijkWm", " a -X +Z  c  d  e "},
      // Two changes closer than that are one hunk.
      {"aXcdefYh", "aZcdefWh", " a -X +Z  c  d  e  f -Y +W  h "},
  };
  for (const Case& c : cases) EXPECT_EQ(Hunk(c.a, c.b), c.hunk) << c.a << " / " << c.b;
}

TEST(FirstHunk, LongSequencesWithManyChangesStillGiveTheirFirstLines) {
  std::vector<std::string> a(5000), b(5000);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = "same";
    b[i] = i < 10 ? "same" : "other " + std::to_string(i);
  }
  std::vector<const std::string*> pa, pb;
  for (size_t i = 0; i < a.size(); ++i) pa.push_back(&a[i]), pb.push_back(&b[i]);
  const std::vector<HunkLine> hunk = FirstHunk(pa, pb, 3);
  ASSERT_GE(hunk.size(), 5u);
  EXPECT_EQ(hunk[0].op, ' ');
  EXPECT_EQ(hunk[0].a, 7u);
  EXPECT_EQ(hunk[3].op, '-');
  EXPECT_EQ(hunk[3].a, 10u);
}

}  // namespace
