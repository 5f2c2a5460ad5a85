// The status report: its records from the registry, the settings, the global
// trace state and the registered counters, and the escaping of its fields.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core_test_support.h"
#include "global_trace.h"
#include "runtime_dir.h"
#include "status_report.h"

namespace {

TEST(StatusReport, FieldsAreEscapedSoThatEachRecordIsOneLine) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain name", "plain name"},
      {"tab\there", "tab\\there"},
      {"two\nlines\r", "two\\nlines\\r"},
      {"back\\slash", "back\\\\slash"},
      {"bell\x07 esc\x1b", "bell\\x07 esc\\x1B"},
      {"\xc3\xbc\x7f", "\xc3\xbc\x7f"},  // UTF-8 and DEL pass through
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeStatusField(c.in), c.out) << c.in;
  EXPECT_EQ(EscapeStatusField(nullptr), "");
}

uint64_t Seven() { return 7; }
uint64_t Zero() { return 0; }

// A registry, output and counters of the test's own.
class StatusReportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MutexLock lock(&RegistryMutex);
    if (o_.registry.processCount) o_.registry.processes[0]->traceFile = 0;  // never opened
  }
  std::string Report(const std::string& started) {
    return BuildStatusReport(o_.out, counters_, started);
  }

  TestOutput o_;
  StatusCounters counters_;
};

TEST_F(StatusReportTest, ReportsRegistryGlobalTraceAndCountersInOrder) {
  ServerSettings s;
  const std::string dir = coretest::TemplateFolder("status", "", "", &s);
  ASSERT_FALSE(dir.empty());
  SetText(s.homeDirectory, "/home/tester/vrn/");
  s.fileMode = 1;
  ReplaceSettings(s);
  Registry& registry = o_.registry;
  coretest::AddProcess(registry, 10, "the process");
  coretest::AddThread(registry, 10, 11, "odd\tname\n");
  coretest::AddThread(registry, 12, 13, "other");
  {
    MutexLock lock(&RegistryMutex);
    TraceEntry* p = registry.processes[0];
    SetText(p->traceFileName, "/tmp/p.trc");
    p->traceFile = 99;  // open; never written here
    p->traceOn = true;
    p->append = true;
    // A name kept from a file closed earlier is not an open file.
    SetText(registry.threads[1]->traceFileName, "/tmp/closed.trc");
    AppendSession(registry, NewSessionEntry(3, 12, "a session"));
  }
  ASSERT_TRUE(RegisterStatusCounter(counters_, "write errors", Seven));
  ASSERT_TRUE(RegisterStatusCounter(counters_, "malformed elements", Zero));
  SetGlobalTrace(o_.out, true);
  SetGlobalTrace(o_.out, false);  // the file stays open

  const std::string expected = "format\t1\n"
                               "version\t1.0\n"
                               "pid\t" + std::to_string(getpid()) + "\n"
                               "started\t2031-01-02 03:04:05\n"
                               "home\t/home/tester/vrn/\n"
                               "runtime\t" + RuntimeDirPath() + "\n"
                               "filemode\tprocess\n"
                               "global\toff\t" + dir + "global.trc\t0\t0\n"
                               "forward\toff\t\t\n"
                               "forward-spool\t0\t0\t0\n"
                               "counter\twrite errors\t7\n"
                               "counter\tmalformed elements\t0\n"
                               "process\t10\ton\t/tmp/p.trc\tthe process\ton\toff\n"
                               "thread\t10\t11\toff\t\todd\\tname\\n\toff\toff\n"
                               "thread\t12\t13\toff\t\tother\toff\toff\n"
                               "session\t3\t12\ta session\n"
                               "end\n";
  EXPECT_EQ(Report("2031-01-02 03:04:05"), expected);

  SetGlobalTrace(o_.out, true);
  EXPECT_NE(Report("").find("\nglobal\ton\t"), std::string::npos);
  CloseGlobalTrace(o_.out);
  EXPECT_NE(Report("").find("\nglobal\tclosed\t"), std::string::npos);
}

TEST_F(StatusReportTest, CountersAreBounded) {
  int taken = 0;
  while (RegisterStatusCounter(counters_, "c", Zero)) ++taken;
  EXPECT_EQ(taken, MAX_STATUS_COUNTERS);
  EXPECT_EQ(taken, 32);
  EXPECT_FALSE(RegisterStatusCounter(counters_, nullptr, Zero));
}

}  // namespace
