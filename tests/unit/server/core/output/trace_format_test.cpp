// The line formatter: token order, first occurrence only, name rule, limits.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "trace_format.h"
#include "utf8_cut.h"

namespace {


VrnDateTime Stamp(uint8_t h, uint8_t m, uint8_t s, uint8_t t, uint8_t day, uint8_t month,
                  uint16_t year) {
  VrnDateTime stamp{};
  stamp.hours = h;
  stamp.minutes = m;
  stamp.seconds = s;
  stamp.hundredths = t;
  stamp.day = day;
  stamp.month = month;
  stamp.year = year;
  return stamp;
}

const VrnDateTime kStamp = Stamp(13, 5, 9, 7, 17, 3, 1995);

class TraceFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::AddThread(registry, 42, 3, "Worker");
    coretest::AddProcess(registry, 42, "Client");
    coretest::AddThread(registry, 60, 6, "A$M");
    coretest::AddProcess(registry, 60, "Sixty");
  }
  void TearDown() override {
    {
      MutexLock lock(&RegistryMutex);
      ClearRegistry(registry);
    }
    ReplaceSettings(coretest::TestSettings());
  }

  // Formats as the dispatcher does: looks the sender up, then builds the line.
  std::string Format(const ServerSettings& settings, uint32_t pid, uint32_t tid,
                     const std::string& message) {
    ReplaceSettings(settings);
    TraceRequest request{};
    request.stamp = kStamp;
    request.tid = tid;
    SetText(request.text, message);
    MutexLock lock(&RegistryMutex);
    const TraceEntry* sender = FindSender(registry, settings, pid, tid);
    return FormatTraceLine(registry, &request, pid, sender, settings);
  }

  Registry registry;
};

TEST_F(TraceFormatTest, LineTemplateCases) {
  struct Case {
    const char* what;
    const char* format;  // nullptr: the default template
    uint32_t fileMode;
    uint32_t pid, tid;
    std::string message;
    std::string expected;
  };
  const std::string unregistered = UNREGISTERED_NAME;
  const Case cases[] = {
      {"default template", nullptr, 0, 42, 3, "started", "Worker (42:3) [13.05.09.07] > started"},
      {"first occurrence only", "$M $M", 0, 42, 3, "x", "x $M"},
      {"percent signs literal", "100% $M %s %d", 0, 42, 3, "x%n", "100% x%n %s %d"},
      {"per-process mode names the process", nullptr, 1, 42, 3, "...",
       "Client (42:3) [13.05.09.07] > ..."},
      {"tid 0: process name, $T 0", "$N $T", 0, 42, 0, "", "Client 0"},
      {"unregistered thread of a registered process", "$N $T", 0, 42, 9, "", "Client 9"},
      {"unregistered process", "$N $P", 0, 77, 1, "", unregistered + " 77"},
      {"registered name holding a later token", "$N $M", 0, 60, 6, "x", "Ax $M"},
      {"message holding a later token", "$M [$I]", 0, 42, 3, "at $I", "at 13.05.09.07 [$I]"},
      {"template without tokens", "plain $ text $n", 0, 42, 3, "x", "plain $ text $n"},
      {"largest ids, no leading zeros", "$P:$T", 0, 4294967295u, 7, "", "4294967295:7"},
      {"date token", "$D", 0, 42, 3, "", "1995.03.17"},
      {"message cut at the line limit", "$M!", 0, 42, 3, std::string(3000, 'x'),
       std::string(TRACE_LINE_MAX, 'x')},
  };
  for (const Case& c : cases) {
    ServerSettings settings = coretest::TestSettings();
    if (c.format != nullptr) SetText(settings.format, c.format);
    settings.fileMode = c.fileMode;
    EXPECT_EQ(Format(settings, c.pid, c.tid, c.message), c.expected) << c.what;
  }
}

// A resource module's text can never make the filler read a value that is
// not there, nor take a conversion it does not know.
TEST(FillStringTableText, FillsKnownConversionsInOrderAndCopiesTheRest) {
  struct Case {
    const char* format;
    std::vector<std::string> values;
    const char* expected;
  };
  const Case cases[] = {
      {"Process %lu Thread %lu", {"42", "3"}, "Process 42 Thread 3"},
      {"%s : Session terminated, return code %lu", {"T (PID : 9)", "5"},
       "T (PID : 9) : Session terminated, return code 5"},
      {"%d %u %ld", {"1", "2", "3"}, "1 2 3"},
      {"100%% %x %n %", {"1"}, "100% %x %n %"},
      {"%s %s %s", {"a"}, "a %s %s"},
      {"%s then %s", {"%s", "b"}, "%s then b"},  // a value is never read as a format
  };
  for (const Case& c : cases) EXPECT_EQ(FillStringTableText(c.format, c.values), c.expected) << c.format;
}

TEST_F(TraceFormatTest, LongValuesAreCutAtTheLimit) {
  ServerSettings settings = coretest::TestSettings();
  SetText(settings.format, "$M$N");
  const std::string line = Format(settings, 42, 3, std::string(2045, 'z'));
  EXPECT_EQ(line, (std::string(2045, 'z') + "Worker").substr(0, TRACE_LINE_MAX));
  EXPECT_EQ(line.size(), TRACE_LINE_MAX);

  // A cut never leaves half of a UTF-8 sequence behind.
  const std::string accented = std::string(2046, 'a') + "\xc3\xa9";
  SetText(settings.format, "$M");
  EXPECT_EQ(Format(settings, 42, 3, accented), std::string(2046, 'a'));
}

// The expansion as plain string edits, one after the other: each token's
// first occurrence replaced, the text cut back to the limit after each.
std::string Expanded(std::string text, const std::vector<std::pair<std::string, std::string>>& values,
                     size_t limit) {
  text.resize(Utf8CutLength(text.data(), text.size(), limit));
  for (const auto& [token, value] : values) {
    const size_t at = text.find(token);
    if (at == std::string::npos) continue;
    text.replace(at, token.size(), value);
    text.resize(Utf8CutLength(text.data(), text.size(), limit));
  }
  return text;
}

// Templates and values near the limit, with UTF-8 sequences where the cuts
// fall and values that hold later tokens, against the string edits.
TEST(TraceLineExpansion, MatchesTheEditsOneByOne) {
  const std::vector<std::string> pieces = {"$N", "$P", "$T", "$M", "$I", "$D", "$F", "$", "%",
                                           "x", "ab", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80"};
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // About `approx` bytes of pieces, so that a cut may fall anywhere.
  const auto text = [&](size_t approx) {
    std::string t;
    while (t.size() < approx) t += pieces[next(static_cast<uint32_t>(pieces.size()))];
    return t;
  };
  const size_t sizes[] = {0, 5, 200, TRACE_LINE_MAX - 3, TRACE_LINE_MAX, TRACE_LINE_MAX + 6, 3000};
  for (int round = 0; round < 400; ++round) {
    const std::string format = text(sizes[next(7)] + next(9));
    const std::string name = text(next(2) ? 20 : 255);
    const std::string message = text(sizes[next(7)] + next(9));
    const std::string time = text(next(60)), date = text(next(60));
    const uint32_t pid = next(100000), tid = next(2) ? 0 : 4000000000u;
    const std::string cutMessage =
        message.substr(0, Utf8CutLength(message.data(), message.size(), TRACE_LINE_MAX));
    EXPECT_EQ(FormatLineWith(format.c_str(), name.c_str(), pid, tid, message.c_str(), time, date),
              Expanded(format,
                       {{"$N", name}, {"$P", std::to_string(pid)}, {"$T", std::to_string(tid)},
                        {"$M", cutMessage}, {"$I", time}, {"$D", date}},
                       TRACE_LINE_MAX))
        << "round " << round;
    const std::string file = text(sizes[next(7)] + next(9));
    EXPECT_EQ(ExpandHeaderLineWith(format.c_str(), file.c_str(), time, date),
              Expanded(format, {{"$F", file}, {"$I", time}, {"$D", date}}, TRACE_LINE_MAX))
        << "round " << round;
  }
}

// Where a value meets the limit: a character split by it, a value that ends
// at it, and a message cut before its place so that the template's rest
// follows it.
TEST(TraceLineExpansion, ValuesMeetingTheLimit) {
  struct Case {
    std::string format, name, message;
  };
  const std::string b2040(2040, 'b');
  const Case cases[] = {
      {b2040 + "$M" + "tail", "", "cccccc\xc3\xa9zz"},
      {b2040 + "$M" + "tail", "", "ccccccc"},
      {b2040 + "$Ntail", "nnnnn\xe6\x97\xa5", ""},
      {"$M" + std::string("tail"), "", std::string(2046, 'a') + "\xc3\xa9"},
      {"$M$N", "\xf0\x9f\x98\x80", std::string(2044, 'a')},
  };
  for (const Case& c : cases) {
    const std::string message =
        c.message.substr(0, Utf8CutLength(c.message.data(), c.message.size(), TRACE_LINE_MAX));
    EXPECT_EQ(FormatLineWith(c.format.c_str(), c.name.c_str(), 1, 2, c.message.c_str(), "", ""),
              Expanded(c.format, {{"$N", c.name}, {"$M", message}}, TRACE_LINE_MAX))
        << c.format.size() << " " << c.name << " " << c.message.size();
  }
}

TEST_F(TraceFormatTest, RequestTextWithoutTerminatorIsBounded) {
  const ServerSettings settings = coretest::TestSettings();
  TraceRequest request{};
  request.stamp = kStamp;
  request.tid = 3;
  std::memset(request.text, 'q', sizeof request.text);
  MutexLock lock(&RegistryMutex);
  std::string line = FormatTraceLine(registry, &request, 77, nullptr, settings);
  EXPECT_EQ(line.size(), TRACE_LINE_MAX);
}

TEST(TraceStampFormat, TimeAndDateTokens) {
  struct Case {
    bool time;  // else date
    const char* format;
    std::string expected;
  };
  const Case cases[] = {
      {true, "hh.mm.ss.tt", "13.05.09.07"},
      {true, "hh:mm", "13:05"},
      {true, "hh.hh", "13.hh"},
      {true, "HH MM SS TT tt", "HH MM SS TT 07"},  // upper case is plain text in a time
      {true, "ttsshhmm", "07091305"},
      {false, "YY.MM.DD", "1995.03.17"},
      {false, "DD/MM/YY YY", "17/03/1995 YY"},
      {false, "hh mm dd yy", "hh mm dd yy"},  // lower case is plain text in a date
      {false, "", ""},
      {true, "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",
       "13" + std::string(TRACE_STAMP_TEXT_MAX - 2, 'h')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time ? FormatTimeWith(c.format, kStamp) : FormatDateWith(c.format, kStamp),
              c.expected)
        << c.format;
  }
  EXPECT_EQ(FormatDateWith("YY", Stamp(0, 0, 0, 0, 1, 1, 5)), "5");  // no leading zeros
}

// The fractions of the second: from the call's nanosecond clock when the
// record has one, else from the stamp's hundredths. 13:05:09.07 was read at
// 13:05:09.071234567 by the call's own clock.
TEST(TraceStampFormat, FractionTokens) {
  const int64_t callNs = int64_t{1700000000} * 1000000000 + 71234567;
  struct Case {
    const char* format;
    bool withClock;
    const char* expected;
  };
  const Case cases[] = {
      {"hh.mm.ss.tt", true, "13.05.09.07"},  // no new token: as before, clock or not
      {"hh.mm.ss.tt", false, "13.05.09.07"},
      {"ss.ffffff", true, "09.071234"},
      {"ss.fff", true, "09.071"},
      {"ss.ffffff", false, "09.070000"},  // a socket sender's line: hundredths and zeros
      {"ss.fff", false, "09.070"},
      {"fff ffffff", true, "071 071234"},  // "ffffff" is matched first
      {"ffffffffffff", true, "071234071fff"},  // then "fff" in what is left
      {"fffffffff", true, "071234071"},
      {"fff fff", true, "071 fff"},  // first occurrence only
      {"ff tt", true, "ff 07"},  // "ff" is plain text
      {"FFF", true, "FFF"},  // case-sensitive
      {"ttfff", true, "07071"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeWith(c.format, kStamp, c.withClock ? callNs : TRACE_NO_CALL_NS), c.expected)
        << c.format << (c.withClock ? " with the call's clock" : " without");
  }
  // The digits are the call's own, whatever the clock says about the second.
  EXPECT_EQ(FormatTimeWith("fff", kStamp, int64_t{1000000000} * 5 + 999999999), "999");
  EXPECT_EQ(FormatTimeWith("ffffff", kStamp, -1), "999999");  // 1 ns before 1970
  // A trace line passes the call's clock on; without it the stamp decides.
  ServerSettings settings = coretest::TestSettings();
  SetText(settings.format, "$I $M");
  SetText(settings.timeFormat, "hh:mm:ss.ffffff");
  Registry registry;
  TraceRequest request{};
  request.stamp = kStamp;
  SetText(request.text, "x");
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(FormatTraceLine(registry, &request, 9, nullptr, settings, callNs), "13:05:09.071234 x");
  EXPECT_EQ(FormatTraceLine(registry, &request, 9, nullptr, settings), "13:05:09.070000 x");
}

TEST(TraceStampFormat, SettingsChooseTheFormats) {
  ServerSettings settings = coretest::TestSettings();
  SetText(settings.timeFormat, "hh:mm");
  SetText(settings.dateFormat, "DD.MM.YY");
  ReplaceSettings(settings);
  EXPECT_EQ(FormatTraceTime(kStamp), "13:05");
  EXPECT_EQ(FormatTraceDate(kStamp), "17.03.1995");
  ReplaceSettings(coretest::TestSettings());
  EXPECT_EQ(FormatTraceTime(kStamp), "13.05.09.07");
}

TEST(TraceHeaderLine, TokensAndCurrentClock) {
  const VrnDateTime at = Stamp(9, 15, 0, 0, 2, 1, 1995);
  EXPECT_EQ(ExpandHeaderLineWith("File $F opened $D $I", "D:\\T\\A.TRC",
                                 FormatTimeWith("hh.mm.ss.tt", at), FormatDateWith("YY.MM.DD", at)),
            "File D:\\T\\A.TRC opened 1995.01.02 09.15.00.00");
  // A file name holding $I: the time goes there, the line's own $I stays.
  EXPECT_EQ(ExpandHeaderLineWith("$F $I", "x$I", "T", "D"), "xT $I");

  ReplaceSettings(coretest::TestSettings());
  const std::string line = ExpandHeaderLine("$F|$D|$I|$F", "/tmp/a.trc");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(/tmp/a\.trc\|\d{4,5}\.\d\d\.\d\d\|\d\d\.\d\d\.\d\d\.\d\d\|\$F)")))
      << line;
  // The fraction of a header's time comes from the one clock reading the
  // line's time was made from: its hundredths begin its milliseconds.
  ServerSettings fine = coretest::TestSettings();
  SetText(fine.timeFormat, "tt fff");
  ReplaceSettings(fine);
  const std::string time = ExpandHeaderLine("$I", "f");
  ReplaceSettings(coretest::TestSettings());
  ASSERT_EQ(time.size(), 6u) << time;
  EXPECT_EQ(time.substr(0, 2), time.substr(3, 2)) << time;
}

}  // namespace
