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

using coretest::AddProcess;
using coretest::AddThread;

// The backslash is doubled so that a name containing a backslash and a t cannot be confused with
// an escaped tab. Control characters without a short form become \x and two capital hex digits; a
// null pointer gives an empty field.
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

class StatusReportTest : public ::testing::Test {
 protected:
  // FreeRegistry closes the files of the entries, so the invented handle 99 has to be cleared
  // first. The inner block releases the mutex before the calls below, and the count check covers
  // tests that add no process. Counters are cleared because their table is limited and outlives
  // the test.
  void TearDown() override {
    {
      MutexLock lock(&RegistryMutex);
      if (registry.processCount) registry.processes[0]->traceFile = 0;
    }
    CloseGlobalTrace();
    FreeRegistry();
    ClearStatusCounters();
  }
};

TEST_F(StatusReportTest, ReportsRegistryGlobalTraceAndCountersInOrder) {
  ServerSettings s;
  const std::string dir = coretest::TemplateFolder("status", "", "", &s);
  ASSERT_FALSE(dir.empty());
  SetText(s.homeDirectory, "/home/tester/vrn/");
  s.fileMode = 1;
  ReplaceSettings(s);
  AddProcess(10, "the process");
  AddThread(10, 11, "odd\tname\n");
  AddThread(12, 13, "other");
  {
    MutexLock lock(&RegistryMutex);
    TraceEntry* p = registry.processes[0];
    SetText(p->traceFileName, "/tmp/p.trc");
    p->traceFile = 99;  // open; never written here
    p->traceOn = true;
    p->append = true;
    // A name kept from a file closed earlier is not an open file.
    SetText(registry.threads[1]->traceFileName, "/tmp/closed.trc");
    AppendSession(NewSessionEntry(3, 12, "a session"));
  }
  ASSERT_TRUE(RegisterStatusCounter("write errors", Seven));
  ASSERT_TRUE(RegisterStatusCounter("malformed elements", Zero));
  SetGlobalTrace(true);
  SetGlobalTrace(false);  // the file stays open

  const std::string expected = "format\t1\n"
                               "version\t1.0\n"
                               "pid\t" + std::to_string(getpid()) + "\n"
                               "started\t2031-01-02 03:04:05\n"
                               "home\t/home/tester/vrn/\n"
                               "runtime\t" + RuntimeDirPath() + "\n"
                               "filemode\tprocess\n"
                               "global\toff\t" + dir + "global.trc\t0\t0\n"
                               "counter\twrite errors\t7\n"
                               "counter\tmalformed elements\t0\n"
                               "process\t10\ton\t/tmp/p.trc\tthe process\ton\toff\n"
                               "thread\t10\t11\toff\t\todd\\tname\\n\toff\toff\n"
                               "thread\t12\t13\toff\t\tother\toff\toff\n"
                               "session\t3\t12\ta session\n"
                               "end\n";
  EXPECT_EQ(BuildStatusReport("2031-01-02 03:04:05"), expected);

  SetGlobalTrace(true);
  EXPECT_NE(BuildStatusReport("").find("\nglobal\ton\t"), std::string::npos);
  CloseGlobalTrace();
  EXPECT_NE(BuildStatusReport("").find("\nglobal\tclosed\t"), std::string::npos);
}

TEST_F(StatusReportTest, CountersAreBounded) {
  // The same name is accepted again and again, so the loop ends only when the table is full.
  int taken = 0;
  while (RegisterStatusCounter("c", Zero)) ++taken;
  EXPECT_EQ(taken, 32);
  EXPECT_FALSE(RegisterStatusCounter(nullptr, Zero));
}

}  // namespace
