// What each trace function puts on the queue, byte for byte: request word,
// record length, stamp, thread id and the text with its NUL and zero padding.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

// A zone east of UTC with a half hour: the stamp's zone field must be -330.
const char* const ZONE = "XYZ-5:30";

class ClientSend : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("TZ", ZONE, 1);
    tzset();
    ASSERT_TRUE(StartReceiver(&receiver));
  }
  Receiver receiver;
};

// True when `stamp` is the local time of some second in [from, to].
bool StampWithin(const VrnDateTime& stamp, long long from, long long to) {
  for (long long t = from; t <= to; ++t) {
    time_t tt = static_cast<time_t>(t);
    tm local{};
    localtime_r(&tt, &local);
    if (stamp.hours == local.tm_hour && stamp.minutes == local.tm_min &&
        stamp.seconds == local.tm_sec && stamp.day == local.tm_mday &&
        stamp.month == local.tm_mon + 1 && stamp.year == local.tm_year + 1900 &&
        stamp.weekday == local.tm_wday && stamp.timezone == -local.tm_gmtoff / 60) {
      return true;
    }
  }
  return false;
}

// Checks one element against the expected code and text: a whole record,
// the text's NUL and zero bytes up to the end, and a sane stamp.
void ExpectRecord(const Received& e, uint32_t code, const std::string& text, long long from,
                  long long to) {
  SCOPED_TRACE("code " + std::to_string(code) + " text of " + std::to_string(text.size()));
  EXPECT_EQ(e.code, code);
  ASSERT_EQ(e.length, static_cast<uint32_t>(VRN_REQUEST_SIZE));
  ASSERT_EQ(e.data.size(), static_cast<size_t>(VRN_REQUEST_SIZE));
  TraceRequest rq = RecordOf(e);
  EXPECT_EQ(std::string(rq.text, strnlen(rq.text, VRN_TEXT_SIZE)), text);
  for (size_t i = text.size(); i < VRN_TEXT_SIZE; ++i) {
    ASSERT_EQ(rq.text[i], '\0') << "byte " << i << " after the text";
  }
  EXPECT_EQ(rq.stamp.reserved, 0);
  EXPECT_LT(rq.stamp.hundredths, 100);
  EXPECT_EQ(rq.stamp.timezone, -330);
  EXPECT_TRUE(StampWithin(rq.stamp, from, to))
      << int(rq.stamp.hours) << ":" << int(rq.stamp.minutes) << ":" << int(rq.stamp.seconds);
  // Sent from the child's main thread: its thread id is its process id.
  EXPECT_EQ(static_cast<pid_t>(rq.tid), e.pid);
  EXPECT_NE(e.pid, getpid());
}

TEST_F(ClientSend, EveryFunctionSendsItsRequests) {
  long long from = NowSeconds();
  int rc = RunInChild([] {
    CHILD_CHECK(VrnRegisterProcess("main thread") == TRUE);
    CHILD_CHECK(VrnWriteString("plain text") == TRUE);
    VrnWriteTrace("step %u done", 3u);
    CHILD_CHECK(VrnOpenTrace("a.trc", TRUE) == TRUE);
    CHILD_CHECK(VrnOpenTrace("b.trc", 0) == TRUE);
    CHILD_CHECK(VrnCloseTrace() == TRUE);
    CHILD_CHECK(VrnTraceOnOff("FALSE") == TRUE);
    CHILD_CHECK(VrnAppendOnOff("true") == TRUE);  // passed on unchanged
    CHILD_CHECK(VrnDumpOnOff("TRUE") == TRUE);
    CHILD_CHECK(VrnDumpClose() == TRUE);
    CHILD_CHECK(VrnDeRegister() == 0);
    // Connected without VrnInitProcess: no semaphore to close.
    CHILD_CHECK(VrnStopProcess() != 0);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  long long to = NowSeconds();
  std::vector<Received> got = StopReceiver(&receiver);

  struct Expected {
    uint32_t code;
    const char* text;
  };
  const Expected expected[] = {
      {RQ_REGISTER, "main thread"}, {RQ_TRACE, "plain text"},     {RQ_TRACE, "step 3 done"},
      {RQ_APPEND_ON_OFF, "TRUE"},   {RQ_OPEN_TRACE, "a.trc"},     {RQ_APPEND_ON_OFF, "FALSE"},
      {RQ_OPEN_TRACE, "b.trc"},     {RQ_CLOSE_TRACE, ""},         {RQ_TRACE_ON_OFF, "FALSE"},
      {RQ_APPEND_ON_OFF, "true"},   {RQ_DUMP_ON_OFF, "TRUE"},     {RQ_DUMP_CLOSE, ""},
      {RQ_DEREGISTER, ""},          {RQ_STOP_PROCESS, ""},
  };
  ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < got.size(); ++i) {
    ExpectRecord(got[i], expected[i].code, expected[i].text, from, to);
    EXPECT_EQ(got[i].pid, got[0].pid);
  }
}

std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The text limits: 2051 characters fill the field to its last byte; longer
// texts are cut there; NULL is the empty string; bytes pass unchanged.
TEST_F(ClientSend, TextsAreCutAtTheRecordsLimit) {
  struct Case {
    std::string text;
    bool null;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", false, ""},
      {"", true, ""},
      {"x", false, "x"},
      {"\xc3\xa4\xff\x01 tab\there", false, "\xc3\xa4\xff\x01 tab\there"},
      {Pattern(2050), false, Pattern(2050)},
      {Pattern(2051), false, Pattern(2051)},
      {Pattern(2052), false, Pattern(2051)},
      {Pattern(10000), false, Pattern(2051)},
  };
  long long from = NowSeconds();
  int rc = RunInChild([&cases] {
    for (const Case& c : cases) {
      CHILD_CHECK(VrnWriteString(c.null ? nullptr : c.text.c_str()) == TRUE);
      CHILD_CHECK(VrnRegisterProcess(c.null ? nullptr : c.text.c_str()) == TRUE);
    }
    return 0;
  });
  ASSERT_EQ(rc, 0);
  long long to = NowSeconds();
  std::vector<Received> got = StopReceiver(&receiver);
  ASSERT_EQ(got.size(), cases.size() * 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    ExpectRecord(got[2 * i], RQ_TRACE, cases[i].expected, from, to);
    ExpectRecord(got[2 * i + 1], RQ_REGISTER, cases[i].expected, from, to);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void TraceV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VrnWriteTraceV(format, args);
  va_end(args);
}
#pragma GCC diagnostic pop

// VrnWriteTrace formats as printf does, at most 2048 characters.
TEST_F(ClientSend, TraceFormatsLikePrintf) {
  const std::string long2048 = Pattern(2048);
  const std::string long3000 = Pattern(3000);
  long long from = NowSeconds();
  int rc = RunInChild([&] {
    VrnWriteTrace("%d|%5.2f|%-4s|%x|%c|%%|%lld", -42, 3.14159, "ab", 255u, 'Z', 1234567890123LL);
    VrnWriteTrace("%s", long2048.c_str());
    VrnWriteTrace("%s", long3000.c_str());
    VrnWriteTrace("[%s]%s", "12", long3000.c_str());
    VrnWriteTrace("no arguments");
    VrnWriteTrace("%s", "");
    TraceV(nullptr);
    TraceV("%s and %d", "va_list", 7);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  long long to = NowSeconds();
  std::vector<Received> got = StopReceiver(&receiver);
  const std::vector<std::string> expected = {
      "-42| 3.14|ab  |ff|Z|%|1234567890123",
      long2048,
      long3000.substr(0, 2048),
      ("[12]" + long3000).substr(0, 2048),
      "no arguments",
      "",
      "",
      "va_list and 7",
  };
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ExpectRecord(got[i], RQ_TRACE, expected[i], from, to);
}

// A process forked from a connected one sends on the inherited connection
// with its own process and thread id.
TEST_F(ClientSend, ForkedChildSendsWithItsOwnIds) {
  int rc = RunInChild([] {
    CHILD_CHECK(VrnWriteString("parent") == TRUE);
    int inner = RunInChild([] {
      std::string text = std::to_string(getpid());
      CHILD_CHECK(VrnWriteString(text.c_str()) == TRUE);
      return 0;
    });
    CHILD_CHECK(inner == 0);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  std::vector<Received> got = StopReceiver(&receiver);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].pid, got[1].pid);
  EXPECT_EQ(got[1].text, std::to_string(got[1].pid));
  for (const Received& e : got) EXPECT_EQ(static_cast<pid_t>(e.tid), e.pid);
}

}  // namespace
