#include "syslog_message.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

// 2024-05-01 11:05:09 UTC.
constexpr int64_t MAY_FIRST = 1714561509;

SyslogIdentity Identity() {
  SyslogIdentity id;
  id.pri = 14;
  id.hostname = "build-7.farm";
  id.appName = "varnel";
  id.enterpriseNumber = "32473";
  id.run = "20240501T110000Z-0000abcd";
  return id;
}

std::string Message(const SyslogLine& line, const SyslogIdentity& id = Identity()) {
  std::string out;
  AppendSyslogMessage(id, line, &out);
  return out;
}

std::string Fixed(std::string_view text) {
  std::string out;
  AppendValidUtf8(text, &out);
  return out;
}

TEST(SyslogMessage, WholeMessage) {
  SyslogLine line;
  line.msgid = "trace";
  line.pid = 42;
  line.tid = 43;
  line.timeUs = MAY_FIRST * 1000000 + 70001;
  line.offsetMinutes = 120;
  line.seq = 7;
  line.name = "Worker";
  line.text = "Worker (42:43) [13.05.09.07] > step 3 done";
  EXPECT_EQ(Message(line),
            "<14>1 2024-05-01T13:05:09.070001+02:00 build-7.farm varnel 42 trace "
            "[varnel@32473 run=\"20240501T110000Z-0000abcd\" seq=\"7\" tid=\"43\" name=\"Worker\"] "
            "Worker (42:43) [13.05.09.07] > step 3 done");
}

TEST(SyslogMessage, TimeOffsets) {
  struct Case {
    int64_t timeUs;
    int offset;
    const char* expect;
  };
  const Case cases[] = {
      {MAY_FIRST * 1000000, 0, "2024-05-01T11:05:09.000000Z"},
      {MAY_FIRST * 1000000 + 999999, -330, "2024-05-01T05:35:09.999999-05:30"},
      {MAY_FIRST * 1000000, 60 * 13 + 45, "2024-05-02T00:50:09.000000+13:45"},
      {0, 0, "1970-01-01T00:00:00.000000Z"},
      {-1, 0, "1969-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    SyslogLine line;
    line.msgid = "mark";
    line.timeUs = c.timeUs;
    line.offsetMinutes = c.offset;
    const std::string m = Message(line);
    EXPECT_EQ(m.substr(6, m.find(' ', 6) - 6), c.expect) << m;
  }
}

// '"', '\' and ']' are escaped in parameter values, never in MSG; an empty
// name is an empty value, an empty text no MSG, an empty host the NILVALUE.
TEST(SyslogMessage, ParameterEscapingAndEmptyFields) {
  SyslogIdentity id = Identity();
  id.hostname = "";
  id.run = "r\"1]";
  SyslogLine line;
  line.msgid = "registry";
  line.pid = 1;
  line.name = "a\"b\\c]d";
  line.text = "a\"b\\c]d";
  EXPECT_EQ(Message(line, id),
            "<14>1 1970-01-01T00:00:00.000000Z - varnel 1 registry "
            "[varnel@32473 run=\"r\\\"1\\]\" seq=\"0\" tid=\"0\" name=\"a\\\"b\\\\c\\]d\"] a\"b\\c]d");
  line.name = "";
  line.text = "";
  const std::string m = Message(line, id);
  EXPECT_EQ(m.substr(m.size() - 8), "name=\"\"]") << m;
}

TEST(SyslogMessage, InvalidUtf8BecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\x80z", "a" + R + "z"},                       // stray continuation byte
      {"\xE2\x82", R},                                  // cut at the end: one for the whole part
      {"\xE2\x28\xA1", R + "(" + R},                    // cut in the middle
      {"\xC0\xAF", R + R},                              // overlong lead byte
      {"\xE0\x80\xAF", R + R + R},                      // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                      // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},              // past U+10FFFF
      {"\xF0\x9F\x98", R},                              // four-byte form cut short
      {"\xFF\xFE", R + R},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.in), c.out) << testing::PrintToString(c.in);

  SyslogLine line;
  line.msgid = "trace";
  line.name = "n\xFF";
  line.text = "t\xFF";
  const std::string m = Message(line);
  EXPECT_NE(m.find("name=\"n" + R + "\"] t" + R), std::string::npos) << m;
}

TEST(SyslogMessage, RunIdAndHostname) {
  const std::string run = NewRunId();
  EXPECT_TRUE(std::regex_match(run, std::regex("[0-9]{8}T[0-9]{6}Z-[0-9a-f]{8}"))) << run;
  EXPECT_NE(NewRunId(), run);  // 32 random bits
  const std::string host = SyslogHostname();
  EXPECT_FALSE(host.empty());
  for (char c : host) EXPECT_TRUE(c > 32 && c < 127) << host;
}

}  // namespace
