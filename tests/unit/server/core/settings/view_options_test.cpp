// The view options in the profile: their own section, nothing written on
// load, the application's keys untouched by a save, values that survive the
// round trip, and damaged values that fall back to the defaults.
#include "view_options.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

// A profile as a server without these options wrote it.
const char OLD_PROFILE[] =
    "[VARNEL]\n"
    "VERSION=1.0\n"
    "FORMAT=$N ($P:$T) [$I] > $M\n"
    "FILE MODE=#00000000\n"
    "TRACE NAME=/home/x/vrn_trc.trc\n"
    "FONT SIZE=#00000800\n"
    "odd line kept as it is\n"
    "[OTHER]\n"
    "KEY=value\n";

class ViewOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("VRN_TEST_DIR");
    ASSERT_NE(base, nullptr);
    mkdir(base, 0700);
    path = std::string(base) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI";
  }
  std::string path;
};

TEST_F(ViewOptionsTest, AnOlderProfileLoadsUnchanged) {
  WriteFile(path, OLD_PROFILE);
  ViewOptions o;
  o.find.text = "stale";
  ASSERT_TRUE(LoadViewOptions(path.c_str(), &o));
  EXPECT_EQ(ReadFile(path), OLD_PROFILE);
  EXPECT_EQ(o.find.text, "");
  EXPECT_FALSE(o.include.regex);
  const ViewOptions d = DefaultViewOptions();
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
    EXPECT_EQ(o.highlight[i].pattern.text, "");
    EXPECT_EQ(o.highlight[i].colour, d.highlight[i].colour);
    for (int j = 0; j < i; ++j) EXPECT_NE(d.highlight[i].colour, d.highlight[j].colour);
  }
  // No profile at all: the defaults, and false.
  EXPECT_FALSE(LoadViewOptions("", &o));
  EXPECT_FALSE(LoadViewOptions((path + ".dir/none/VRNSERV.INI").c_str(), &o));
}

TEST_F(ViewOptionsTest, SaveKeepsTheOtherSectionsByteForByte) {
  WriteFile(path, OLD_PROFILE);
  ViewOptions o = DefaultViewOptions();
  o.include = {"Worker", false, true};
  ASSERT_TRUE(SaveViewOptions(path.c_str(), o));
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.compare(0, sizeof OLD_PROFILE - 1, OLD_PROFILE), 0) << after;
  const std::string added = after.substr(sizeof OLD_PROFILE - 1);
  EXPECT_EQ(added.rfind("[VARNEL VIEW]\n", 0), 0u) << added;
  EXPECT_NE(added.find("INCLUDE TEXT=Worker\n"), std::string::npos);
  EXPECT_NE(added.find("INCLUDE CASE=#01000000\n"), std::string::npos);
  EXPECT_NE(added.find("HIGHLIGHT 8 COLOUR="), std::string::npos);
}

TEST_F(ViewOptionsTest, RoundTrip) {
  ViewOptions o = DefaultViewOptions();
  o.find = {"step [0-9]+", true, false};
  o.include = {"#first and \\ back\\slash", false, true};
  o.exclude = {"\xC3\xA4rger", true, true};
  o.highlight[0] = {{"ERROR", false, true}, 0xFF0000};
  o.highlight[7] = {{"time(out)?", true, false}, 0x00A0FF};
  // A pattern longer than the limit is cut, never inside a character.
  o.highlight[3].pattern.text = "ab" + std::string(200, 'x');
  for (int i = 0; i < 30; ++i) o.highlight[3].pattern.text += "\xC3\xA4";
  ASSERT_TRUE(SaveViewOptions(path.c_str(), o));
  ViewOptions back;
  ASSERT_TRUE(LoadViewOptions(path.c_str(), &back));
  for (const auto& pair : {std::make_pair(&o.find, &back.find), std::make_pair(&o.include, &back.include),
                           std::make_pair(&o.exclude, &back.exclude)}) {
    EXPECT_EQ(pair.second->text, pair.first->text);
    EXPECT_EQ(pair.second->regex, pair.first->regex);
    EXPECT_EQ(pair.second->matchCase, pair.first->matchCase);
  }
  EXPECT_EQ(back.highlight[0].pattern.text, "ERROR");
  EXPECT_TRUE(back.highlight[0].pattern.matchCase);
  EXPECT_EQ(back.highlight[0].colour, 0xFF0000u);
  EXPECT_EQ(back.highlight[7].colour, 0x00A0FFu);
  EXPECT_TRUE(back.highlight[7].pattern.regex);
  EXPECT_EQ(back.highlight[3].pattern.text.size(), 254u);  // 202 + 26 two-byte characters
  EXPECT_EQ(back.highlight[3].pattern.text, o.highlight[3].pattern.text.substr(0, 254));
}

TEST_F(ViewOptionsTest, DamagedValuesKeepTheirDefaults) {
  const std::string damaged[] = {"12345", "1234567", "GG0000", "0x1234", " 12345", "+12345", ""};
  std::string text = "[VARNEL VIEW]\nFIND REGEXP=#0100\nFIND CASE=yes\nEXCLUDE TEXT=kept\n";
  for (int i = 0; i < 7; ++i)
    text += "HIGHLIGHT " + std::to_string(i + 1) + " COLOUR=" + damaged[i] + "\n";
  text += "HIGHLIGHT 8 COLOUR=a0B0c0\n";
  WriteFile(path, text);
  ViewOptions o;
  ASSERT_TRUE(LoadViewOptions(path.c_str(), &o));
  EXPECT_FALSE(o.find.regex);
  EXPECT_FALSE(o.find.matchCase);
  EXPECT_EQ(o.exclude.text, "kept");
  const ViewOptions d = DefaultViewOptions();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o.highlight[i].colour, d.highlight[i].colour) << damaged[i];
  EXPECT_EQ(o.highlight[7].colour, 0xA0B0C0u);
}

// "VIEW LINES" and "TIMELINE GAP MS": text values, decimal digits alone,
// within their range; anything else counts as the default and is left in
// the file as it is, by the load and by a later save.
TEST_F(ViewOptionsTest, NumbersInRangeOrTheDefault) {
  struct Case {
    const char* text;
    uint32_t lines;  // ViewLines() after the load
  };
  const Case cases[] = {
      {"300", 300},          {"1000000", 1000000}, {"100000", 100000}, {"0500", 500},
      {"299", 300},          {"1000001", 300},     {"0", 300},         {"-300", 300},
      {"+300", 300},         {" 300", 300},        {"300 ", 300},      {"3e5", 300},
      {"0x12C", 300},        {"", 300},            {"99999999999999999999", 300},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[VARNEL VIEW]\nVIEW LINES=") + c.text +
                             "\nTIMELINE GAP MS=" + c.text + "\n";
    WriteFile(path, text);
    ViewOptions o;
    ASSERT_TRUE(LoadViewOptions(path.c_str(), &o));
    EXPECT_EQ(o.ViewLines(), c.lines) << c.text;
    EXPECT_EQ(ReadFile(path), text);
    // Saving what was loaded leaves a bad value in the file as it was.
    ASSERT_TRUE(SaveViewOptions(path.c_str(), o));
    const std::string after = ReadFile(path);
    EXPECT_NE(after.find(std::string("VIEW LINES=") + (o.viewLines ? std::to_string(c.lines) : c.text) + "\n"),
              std::string::npos)
        << c.text << "\n" << after;
  }
  // Missing: the defaults, and nothing is added by a save.
  WriteFile(path, OLD_PROFILE);
  ViewOptions o;
  ASSERT_TRUE(LoadViewOptions(path.c_str(), &o));
  EXPECT_EQ(o.ViewLines(), VIEW_LINES_DEFAULT);
  EXPECT_EQ(o.TimelineGapMs(), TIMELINE_GAP_MS_DEFAULT);
  ASSERT_TRUE(SaveViewOptions(path.c_str(), o));
  EXPECT_EQ(ReadFile(path).find("VIEW LINES"), std::string::npos);
  // Set, they survive the round trip.
  o.viewLines = 100000;
  o.timelineGapMs = 250;
  ASSERT_TRUE(SaveViewOptions(path.c_str(), o));
  ViewOptions back;
  ASSERT_TRUE(LoadViewOptions(path.c_str(), &back));
  EXPECT_EQ(back.ViewLines(), 100000u);
  EXPECT_EQ(back.TimelineGapMs(), 250u);
  EXPECT_EQ(ParseViewNumber("3600001", 1, TIMELINE_GAP_MS_MAX), 0u);
}

}  // namespace
