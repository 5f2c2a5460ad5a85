// The handling of single requests, in this process: registration in both
// modes, capacities, session records, the per-code table, mark lines,
// malformed records, the end of a process that did not stop and a pid that
// a later process took. Files are real; the window records what it is told.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core_support.h"
#include "dispatch_request.h"
#include "drop_counts.h"
#include "files.h"
#include "forked_child.h"
#include "global_trace.h"
#include "process_end_notice.h"
#include "process_list.h"
#include "registration.h"
#include "registry.h"
#include "server_forwarding.h"
#include "session.h"
#include "trace_format.h"
#include "vrn_lost_report.h"
#include "vrn_protocol.h"

namespace {

// The event without the time stamp: "line:NAME (PID:TID) > MESSAGE".
std::string NoTime(const std::string& event) {
  size_t open = event.find(" [");
  size_t close = event.find("] > ");
  if (open == std::string::npos || close == std::string::npos) return event;
  return event.substr(0, open) + event.substr(close + 1);
}

std::vector<std::string> NoTimes(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) out.push_back(NoTime(e));
  return out;
}

std::string LastLine(const std::string& path) {
  std::vector<std::string> lines = ReadLines(path);
  return lines.empty() ? "" : lines.back();
}

// Each test dispatches into an output and registry of its own, as the
// dispatcher thread would.
class Handling : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadTestResources();
    ReplaceSettings(CoreSettings());
    window = std::make_unique<RecordingWindow>(out);
  }
  void TearDown() override { window.reset(); }

  bool Send(uint32_t code, uint32_t pid, uint32_t tid, const std::string& text) {
    auto request = std::make_unique<TraceRequest>();
    memset(request.get(), 0, sizeof *request);
    request->stamp = VrnDateTime{13, 5, 9, 7, 17, 3, 1995, -1, 5, 0};
    request->tid = tid;
    strncpy(request->text, text.c_str(), VRN_TEXT_MAX);
    return DispatchElement(state, code, pid, reinterpret_cast<unsigned char*>(request.get()),
                           sizeof *request, false);
  }
  std::vector<std::string> Events() { return NoTimes(window->Events()); }

  TestOutput output;
  TraceOutput& out = output.out;
  Registry& registry = output.registry;
  DispatchState state{out};
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(Handling, PerThreadRegistrationMakesThreadAndProcessEntries) {
  ChangeSettings([](ServerSettings& s) { s.traceAppend = 1; s.traceWatch = 0; });
  Send(RQ_REGISTER, 42, 3, "Client");
  Send(RQ_REGISTER, 42, 4, "Worker");
  Send(RQ_REGISTER, 42, 4, "Again");
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "line:Client (42:3) > Thread registered", "threads",
                          "line:Client (42:0) > Process registered", "threads",
                          "line:Worker (42:4) > Thread registered", "threads",
                          "line:Worker (42:4) > Process or thread already registered"}));
  ASSERT_EQ(registry.threadCount, 2);
  ASSERT_EQ(registry.processCount, 1);
  EXPECT_STREQ(registry.processes[0]->name, "Client");
  EXPECT_STREQ(registry.threads[1]->name, "Worker");
  EXPECT_TRUE(registry.threads[0]->append);
  EXPECT_FALSE(registry.threads[0]->monitor);

  // The last thread going leaves the process entry.
  window->Clear();
  Send(RQ_DEREGISTER, 42, 4, "");
  Send(RQ_DEREGISTER, 42, 3, "");
  Send(RQ_DEREGISTER, 42, 3, "");  // not registered any more: nothing
  EXPECT_EQ(Events(), (std::vector<std::string>{"line:Worker (42:4) > Thread removed", "threads",
                                                "line:Client (42:3) > Thread removed", "threads"}));
  EXPECT_EQ(registry.threadCount, 0);
  EXPECT_EQ(registry.processCount, 1);
}

TEST_F(Handling, PerProcessRegistrationAnnouncesRepeatsInTheProcessFile) {
  ChangeSettings([](ServerSettings& s) { s.fileMode = 1; });
  std::string file = HomeFile("per_process.trc");
  Send(RQ_REGISTER, 50, 7, "P");
  Send(RQ_OPEN_TRACE, 50, 9, file);
  Send(RQ_REGISTER, 50, 8, "Q");
  size_t before = window->Events().size();
  Send(RQ_DEREGISTER, 50, 7, "");
  EXPECT_EQ(window->Events().size(), before) << "deregistering does nothing per process";
  EXPECT_EQ(registry.threadCount, 0);
  ASSERT_EQ(registry.processCount, 1);
  EXPECT_STREQ(registry.processes[0]->name, "P");
  std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(NoTime(lines[0]), "P (50:0) > Process or thread already registered");
}

TEST_F(Handling, FullTablesRefuseWithTheOverflowNotice) {
  for (uint32_t tid = 1; tid <= MAX_THREADS; ++tid) Send(RQ_REGISTER, 100, tid, "T");
  window->Clear();
  Send(RQ_REGISTER, 100, 1000, "T");
  Send(RQ_REGISTER, 100, 1, "T");  // already registered, but the table check comes first
  EXPECT_EQ(Events(), (std::vector<std::string>{"overflow:11431", "overflow:11431"}));
  EXPECT_EQ(registry.threadCount, MAX_THREADS);
  FreeRegistry(out);

  ChangeSettings([](ServerSettings& s) { s.fileMode = 1; });
  for (uint32_t pid = 200; pid < 200 + MAX_PROCESSES; ++pid) Send(RQ_REGISTER, pid, 1, "P");
  window->Clear();
  Send(RQ_REGISTER, 300, 1, "P");
  EXPECT_EQ(Events(), (std::vector<std::string>{"overflow:11408"}));
  EXPECT_EQ(registry.processCount, MAX_PROCESSES);

  // Per thread, a full process table still keeps the new thread entry.
  ChangeSettings([](ServerSettings& s) { s.fileMode = 0; });
  window->Clear();
  Send(RQ_REGISTER, 301, 5, "T");
  EXPECT_EQ(Events(), (std::vector<std::string>{"line:T (301:5) > Thread registered", "threads",
                                                "overflow:11408"}));
  MutexLock hold(&RegistryMutex);
  EXPECT_EQ(FindThread(registry, 301, 5), 0);
  EXPECT_EQ(FindProcess(registry, 301), -1);
}

TEST_F(Handling, SessionRecordsFollowTheirProcess) {
  RecordSession(registry, 5, 70, "Title");
  RecordSession(registry, 5, 71, "Other");  // id already recorded: nothing
  RecordSession(registry, 6, 72, "Quiet");
  ASSERT_EQ(registry.sessionCount, 2);
  Send(RQ_REGISTER, 80, 1, "NotInASession");
  EXPECT_TRUE(registry.sessions[0]->unregistered);
  Send(RQ_REGISTER, 70, 1, "InSession");
  EXPECT_FALSE(registry.sessions[0]->unregistered);

  // The process stops itself: its session ends with code 0, and the system's
  // notice that follows finds nothing.
  window->Clear();
  Send(RQ_STOP_PROCESS, 70, 1, "");
  VrnSessionNotice late{5, 9};
  DispatchElement(state, RQ_SESSION_ENDED, 0, reinterpret_cast<unsigned char*>(&late), sizeof late,
                  false);
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "line:InSession (70:1) > Thread removed",
                          "line:InSession (70:0) > Process removed", "ended:Title (PID : 70):0",
                          "threads", "sessions", "threads", "threads", "sessions"}));
  {
    MutexLock hold(&RegistryMutex);
    EXPECT_EQ(FindSession(registry, 5), -1);
  }

  // A program that never registered: its end carries the real code, and the
  // other registrations stay.
  window->Clear();
  VrnSessionNotice notice{6, 7};
  DispatchElement(state, RQ_SESSION_ENDED, 0, reinterpret_cast<unsigned char*>(&notice),
                  sizeof notice, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"ended:Quiet (PID : 72):7", "threads", "threads",
                                                "sessions"}));
  EXPECT_EQ(registry.sessionCount, 0);
  EXPECT_EQ(registry.processCount, 1);

  for (uint32_t id = 10; id < 10 + MAX_SESSIONS; ++id) RecordSession(registry, id, id, "S");
  window->Clear();
  RecordSession(registry, 99, 99, "S");
  EXPECT_FALSE(StartSession(registry, "/bin/true", "", "S", 1));
  EXPECT_EQ(Events(), (std::vector<std::string>{"overflow:11407", "overflow:11407"}));
}

// Removing an entry lets go of its file whether or not its tracing is on, so
// no descriptor is lost and each file gets its footer.
TEST_F(Handling, RemovedEntriesCloseTheirFiles) {
  std::string footer = HomeFile("footer.ftr");
  FileHandle f = FileRewrite(footer.c_str());
  ASSERT_EQ(FileWriteLn(f, "END $F"), FILE_OK);
  FileClose(f);
  ChangeSettings([&](ServerSettings& s) { CopySettingText(s.footer, sizeof s.footer, footer.c_str()); });
  std::string a = HomeFile("remove_a.trc"), b = HomeFile("remove_b.trc"), c = HomeFile("remove_c.trc");
  Send(RQ_REGISTER, 60, 1, "One");
  Send(RQ_REGISTER, 60, 2, "Two");
  Send(RQ_REGISTER, 60, 3, "Three");
  Send(RQ_OPEN_TRACE, 60, 1, a);
  Send(RQ_OPEN_TRACE, 60, 2, b);
  Send(RQ_TRACE_ON_OFF, 60, 2, "FALSE");
  Send(RQ_OPEN_TRACE, 60, 3, c);
  Send(RQ_TRACE_ON_OFF, 60, 3, "FALSE");
  Send(RQ_DEREGISTER, 60, 3, "");  // switched off, file still open
  EXPECT_EQ(LastLine(c), "END " + c);
  Send(RQ_STOP_PROCESS, 60, 1, "");
  EXPECT_EQ(LastLine(a), "END " + a);
  EXPECT_EQ(LastLine(b), "END " + b);
  EXPECT_EQ(registry.threadCount, 0);
  EXPECT_EQ(registry.processCount, 0);
}

TEST_F(Handling, TraceFileRequests) {
  std::string a = HomeFile("open_a.trc"), b = HomeFile("open_b.trc");
  Send(RQ_REGISTER, 81, 1, "T");
  window->Clear();
  Send(RQ_OPEN_TRACE, 81, 1, a);
  Send(RQ_OPEN_TRACE, 81, 1, b);  // tracing on already: ignored
  TraceEntry* e = registry.threads[0];
  EXPECT_TRUE(e->traceOn);
  EXPECT_STREQ(e->traceFileName, a.c_str());
  EXPECT_NE(e->traceFile, 0);
  EXPECT_NE(access(b.c_str(), F_OK), 0);

  Send(RQ_CLOSE_TRACE, 81, 1, "");
  EXPECT_FALSE(e->traceOn);
  EXPECT_EQ(e->traceFile, 0);
  EXPECT_STREQ(e->traceFileName, a.c_str());
  Send(RQ_CLOSE_TRACE, 81, 1, "");  // no file: still clears and refreshes
  Send(RQ_OPEN_TRACE, 81, 1, HomeFile("missing/dir/x.trc"));  // cannot open
  EXPECT_FALSE(e->traceOn);
  EXPECT_EQ(e->traceFile, 0);
  EXPECT_STREQ(e->traceFileName, a.c_str());
  EXPECT_EQ(Events(), (std::vector<std::string>{"threads", "threads", "threads", "threads"}));

  // Requests of a sender that is not registered change nothing.
  window->Clear();
  Send(RQ_OPEN_TRACE, 99, 1, b);
  Send(RQ_CLOSE_TRACE, 99, 1, "");
  Send(RQ_REGISTER_RUN, 99, 1, "x");
  EXPECT_TRUE(window->Events().empty());
}

// A request with tid 0 in per-thread mode stands for the whole process: its
// line carries the process's name, goes to the process's file and is shown by
// the process's monitor switch. Process 42's first thread is not in the slot
// of 42's process entry, so no table may be chosen twice.
TEST_F(Handling, TidZeroIsTheProcessInPerThreadMode) {
  const std::string file = HomeFile("process_zero.trc");
  Send(RQ_REGISTER, 41, 1, "Other");
  Send(RQ_REGISTER, 41, 2, "Other");
  Send(RQ_REGISTER, 42, 3, "Client");
  Send(RQ_OPEN_TRACE, 42, 0, file);
  window->Clear();
  Send(RQ_TRACE, 42, 0, "hello");
  EXPECT_EQ(Events(), (std::vector<std::string>{"line:Client (42:0) > hello"}));
  EXPECT_EQ(NoTimes(ReadLines(file)), (std::vector<std::string>{"Client (42:0) > hello"}));
  {
    MutexLock hold(&RegistryMutex);
    EXPECT_TRUE(registry.processes[1]->traceOn);
    EXPECT_FALSE(registry.threads[2]->traceOn);
    registry.processes[1]->monitor = false;
  }
  window->Clear();
  Send(RQ_TRACE, 42, 0, "quiet");
  EXPECT_TRUE(window->With("line:").empty());
  EXPECT_EQ(NoTimes(ReadLines(file)).back(), "Client (42:0) > quiet");
}

TEST_F(Handling, SwitchesCompareTrueAndFalseExactly) {
  Send(RQ_REGISTER, 82, 1, "T");
  TraceEntry* t = registry.threads[0];
  TraceEntry* p = registry.processes[0];
  struct Case {
    const char* text;
    bool before, after;
  } cases[] = {{"TRUE", false, true},  {"true", false, false}, {"FALSE", true, false},
               {"false", true, true},  {"", true, true},       {"TRUE ", false, false}};
  for (const Case& c : cases) {
    t->traceOn = c.before;
    t->append = c.before;
    p->append = !c.before;
    window->Clear();
    Send(RQ_TRACE_ON_OFF, 82, 1, c.text);
    Send(RQ_APPEND_ON_OFF, 82, 1, c.text);
    EXPECT_EQ(t->traceOn, c.after) << c.text;
    EXPECT_EQ(t->append, c.after) << c.text;
    EXPECT_EQ(p->append, !c.before) << "the process entry is untouched";
    EXPECT_EQ(window->Events(), (std::vector<std::string>{"threads", "threads"})) << c.text;
  }
  window->Clear();
  Send(RQ_TRACE_ON_OFF, 99, 1, "TRUE");  // not registered: refresh only
  EXPECT_EQ(window->Events(), (std::vector<std::string>{"threads"}));

  // Global tracing by state: "TRUE" is on, anything else off; a request for
  // the state it has changes nothing and says nothing.
  struct Dump {
    bool globalOn;
    const char* text;
    bool posts;
  } dumps[] = {{false, "TRUE", true}, {true, "TRUE", false}, {true, "FALSE", true},
               {true, "", true},      {true, "true", true},  {false, "FALSE", false}};
  for (const Dump& d : dumps) {
    SetGlobalTrace(out, d.globalOn);
    ASSERT_EQ(GetGlobalTrace(out).globalTraceOn, d.globalOn);
    window->Clear();
    Send(RQ_DUMP_ON_OFF, 82, 1, d.text);
    EXPECT_EQ(window->Events(),
              d.posts ? std::vector<std::string>{"global"} : std::vector<std::string>{})
        << d.globalOn << " " << d.text;
    EXPECT_EQ(GetGlobalTrace(out).globalTraceOn, strcmp(d.text, "TRUE") == 0) << d.text;
  }
  SetGlobalTrace(out, false);
}

// The dispatcher carries out the global trace requests itself, in queue
// order: the line right after "TRUE" is in the file, two "TRUE" leave it on,
// and the close writes the footer before the next line is handled.
TEST_F(Handling, GlobalTraceRequestsTakeEffectInQueueOrder) {
  const std::string global = HomeFile("global_order.trc");
  const std::string footer = HomeFile("global_order.ftr");
  WriteFile(footer, "END\n");
  ChangeSettings([&](ServerSettings& s) {
    CopySettingText(s.traceName, sizeof s.traceName, global.c_str());
    CopySettingText(s.footer, sizeof s.footer, footer.c_str());
  });
  Send(RQ_TRACE, 84, 1, "before");
  Send(RQ_DUMP_ON_OFF, 84, 1, "TRUE");
  Send(RQ_DUMP_ON_OFF, 84, 1, "TRUE");
  Send(RQ_TRACE, 84, 1, "first");
  Send(RQ_DUMP_ON_OFF, 84, 1, "FALSE");
  Send(RQ_TRACE, 84, 1, "while off");
  Send(RQ_DUMP_ON_OFF, 84, 1, "TRUE");
  Send(RQ_TRACE, 84, 1, "second");
  Send(RQ_DUMP_CLOSE, 84, 1, "");
  Send(RQ_TRACE, 84, 1, "after close");
  EXPECT_EQ(NoTimes(ReadLines(global)),
            (std::vector<std::string>{std::string(UNREGISTERED_NAME) + " (84:1) > first",
                                      std::string(UNREGISTERED_NAME) + " (84:1) > second", "END"}));
  EXPECT_EQ(window->With("global").size(), 4u);
  EXPECT_EQ(GetGlobalTrace(out).globalTraceFile, 0);
}

TEST_F(Handling, OtherCodes) {
  Send(RQ_REGISTER, 83, 1, "T");
  window->Clear();
  const DropCounts before = ReadDropCounts();
  for (uint32_t code : {11108u, 11100u, 11114u, 1u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(Send(code, 83, 1, "x")) << code;
  }
  // Only counted, and the window told once.
  EXPECT_EQ(ReadDropCounts().malformed - before.malformed, 5u);
  EXPECT_EQ(window->Events(), std::vector<std::string>{"drops"});
  window->Clear();
  EXPECT_FALSE(Send(RQ_DUMP_CLOSE, 83, 1, ""));
  // The stop is the dispatcher's to begin; nothing is posted for it here.
  EXPECT_TRUE(DispatchElement(state, RQ_STOP_SERVER, 83, nullptr, 0, false));
  EXPECT_EQ(window->Events(), (std::vector<std::string>{"global"}));
  EXPECT_EQ(registry.threadCount, 1);
}

TEST_F(Handling, TraceLinesMarksAndVisibility) {
  std::string global = HomeFile("global_marks.trc");
  ChangeSettings([&](ServerSettings& s) {
    s.traceMarkChange = 1;
    s.traceWatch = 0;
    CopySettingText(s.traceName, sizeof s.traceName, global.c_str());
  });
  SetGlobalTrace(out, true);
  std::string own = HomeFile("hidden.trc");
  Send(RQ_REGISTER, 90, 1, "Quiet");
  Send(RQ_OPEN_TRACE, 90, 1, own);
  window->Clear();
  Send(RQ_TRACE, 90, 1, "one");
  Send(RQ_TRACE, 90, 1, "two");
  Send(RQ_TRACE, 90, 2, "three");  // another thread of the same process
  Send(RQ_TRACE, 91, 2, "four");   // another process, nobody registered
  EXPECT_EQ(Events(), (std::vector<std::string>{"line:Process 90 Thread 1", "line:Process 90 Thread 2",
                                                "line:Quiet (90:2) > three", "line:Process 91 Thread 2",
                                                "line:" + std::string(UNREGISTERED_NAME) +
                                                    " (91:2) > four"}));
  std::vector<std::string> mine = NoTimes(ReadLines(own));
  EXPECT_EQ(mine, (std::vector<std::string>{"Quiet (90:1) > one", "Quiet (90:1) > two"}));
  std::vector<std::string> all = ReadLines(global);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 7], "Process 90 Thread 1");
}

// Every line is handed on as one record that says what it is: its kind,
// sender, message, name, switch and the request it came from, numbered in
// order. The records of one request share its number; a session's end is a
// record too, which the view does not show.
TEST_F(Handling, RecordsSayWhatEachLineIs) {
  ChangeSettings([](ServerSettings& s) {
    s.traceMarkChange = 1;
    s.traceWatch = 0;
  });
  RecordSession(registry, 9, 42, "Title");
  const int64_t before = RealTimeNs();
  Send(RQ_REGISTER, 42, 3, "Client");
  Send(RQ_TRACE, 42, 3, "hello");
  Send(RQ_TRACE, 77, 1, "stranger");
  VrnSessionNotice notice{9, 5};
  DispatchElement(state, RQ_SESSION_ENDED, 0, reinterpret_cast<unsigned char*>(&notice),
                  sizeof notice, false, 12345);
  const int64_t after = RealTimeNs();

  struct Expected {
    LineKind kind;
    uint32_t pid, tid;
    const char* text;
    const char* name;
    bool monitored;
    uint64_t request;
  };
  const Expected expected[] = {
      {LineKind::Registry, 42, 3, "Thread registered", "Client", true, 1},
      {LineKind::Registry, 42, 0, "Process registered", "Client", true, 1},
      {LineKind::Mark, 42, 3, "Process 42 Thread 3", "", true, 2},
      {LineKind::Trace, 42, 3, "hello", "Client", false, 2},
      {LineKind::Mark, 77, 1, "Process 77 Thread 1", "", true, 3},
      {LineKind::Trace, 77, 1, "stranger", "", true, 3},
      {LineKind::Session, 42, 0, "Title (PID : 42) : Session terminated, return code 5", "", false, 4},
      {LineKind::Registry, 42, 3, "Thread removed", "Client", true, 4},
      {LineKind::Registry, 42, 0, "Process removed", "Client", true, 4},
  };
  const std::vector<KeptLine> records = window->Records();
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    const KeptLine& r = records[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.text);
    EXPECT_EQ(r.kind, e.kind);
    EXPECT_EQ(r.pid, e.pid);
    EXPECT_EQ(r.tid, e.tid);
    EXPECT_EQ(r.text, e.text);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.monitored, e.monitored);
    EXPECT_EQ(r.request, e.request);
    EXPECT_EQ(r.seq, i + 1);
    // "TRACE DUMP" selects every line of the files for the global file; a
    // session's end goes to no file.
    EXPECT_EQ(r.flags, e.kind == LineKind::Session ? 0 : LINE_GLOBAL);
    // The mark and the session's end are their text; the others the line.
    if (e.kind == LineKind::Mark || e.kind == LineKind::Session) {
      EXPECT_EQ(r.bytes, r.text);
    } else {
      EXPECT_NE(r.bytes.find(std::string("> ") + e.text), std::string::npos) << r.bytes;
    }
    if (e.request < 4) {
      EXPECT_EQ(r.stamp.year, 1995);  // the request's own stamp
      EXPECT_GE(r.timeNs, before);
      EXPECT_LE(r.timeNs, after);
    } else {
      EXPECT_EQ(r.timeNs, 12345);  // the time it was read off the queue
    }
  }
}

// Whether the global file's selection takes a line is the routing's answer,
// carried in the record for the forwarding: an unregistered thread whose
// line goes to its process's file is no unknown line. A thread that is not
// registered and whose line no file takes is counted for its process.
TEST_F(Handling, RecordsSayWhetherTheGlobalFileTakesThem) {
  struct Case {
    const char* what;
    uint32_t dump, unknown, traceProcess;
    uint32_t pid, tid;
    bool global;
    bool unfiled;
  };
  // Process 42 is registered by its thread 3, which has a file of its own.
  const Case cases[] = {
      {"registered, dump", 1, 0, 0, 42, 3, true, false},
      {"registered, unknown only", 0, 1, 0, 42, 3, false, false},
      {"unregistered thread, to its process's entry", 0, 1, 1, 42, 4, false, true},
      {"unregistered thread, no fallback", 0, 1, 0, 42, 4, true, true},
      {"unregistered process, unknown", 0, 1, 1, 77, 1, true, true},
      {"unregistered process, neither", 0, 0, 1, 77, 1, false, true},
  };
  Send(RQ_REGISTER, 42, 3, "Client");
  Send(RQ_OPEN_TRACE, 42, 3, HomeFile("own.trc"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeSettings([&](ServerSettings& s) {
      s.traceMarkChange = 0;
      s.traceDump = c.dump;
      s.traceUnknown = c.unknown;
      s.traceProcess = c.traceProcess;
    });
    const size_t before = window->Records().size();
    const uint64_t unfiledBefore = UnfiledTraceLinesTotal();
    Send(RQ_TRACE, c.pid, c.tid, c.what);
    const std::vector<KeptLine> records = window->Records();
    ASSERT_EQ(records.size(), before + 1);
    LineRecord record{};
    record.kind = records.back().kind;
    record.flags = records.back().flags;
    EXPECT_EQ((record.flags & LINE_GLOBAL) != 0, c.global);
    EXPECT_EQ(ForwardSelected(record, false), c.global);
    // The global file is closed: only an entry's file takes a line.
    EXPECT_EQ(UnfiledTraceLinesTotal() - unfiledBefore, c.unfiled ? 1u : 0u);
  }
  // The count is per process.
  uint64_t of42 = 0, of77 = 0;
  for (const UnfiledLines& u : UnfiledTraceLines()) {
    if (u.pid == 42) of42 = u.count;
    if (u.pid == 77) of77 = u.count;
  }
  EXPECT_GE(of42, 2u);
  EXPECT_GE(of77, 2u);
}

// The kill of the Processes & Threads dialog: a Kill record, then the
// removal records, all of one request, on the window's own thread.
TEST_F(Handling, AKillIsOneRequestOfItsOwn) {
  Child victim = ForkChild([] {
    for (;;) pause();
    return 0;
  });
  ASSERT_GT(victim.pid, 0);
  const uint32_t pid = static_cast<uint32_t>(victim.pid);
  Send(RQ_REGISTER, pid, 5, "Victim");
  window->Clear();
  ASSERT_EQ(KillRegisteredProcess(out, pid, *CurrentSettings()), KillResult::KILLED);
  EXPECT_EQ(WaitChild(&victim), 1000 + SIGKILL);
  const std::vector<KeptLine> records = window->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, LineKind::Kill);
  EXPECT_EQ(records[0].text, "Killing Victim (PID:" + std::to_string(pid) + ")");
  EXPECT_EQ(records[0].tid, 0u);
  EXPECT_EQ(records[1].text, "Thread removed");
  EXPECT_EQ(records[2].text, "Process removed");
  for (const KeptLine& r : records) EXPECT_EQ(r.request, records[0].request);
  EXPECT_GT(records[0].request, 1u) << "not the registration's";
}

// A child that waits until it is killed.
Child Sleeper() {
  return ForkChild([] {
    for (;;) pause();
    return 0;
  });
}

uint64_t StartTimeOf(pid_t pid) {
  ProcessInfo info;
  return ReadProcessInfo(static_cast<uint32_t>(pid), &info) ? info.startTime : 0;
}

// The end of a watched process as the watch hands it over, written by this
// process as the server writes it.
bool SendEnded(DispatchState& state, uint32_t writer, uint32_t pid, uint64_t startTime) {
  ProcessEndNotice notice{pid, 0, startTime};
  return DispatchElement(state, RQ_PROCESS_ENDED, writer, reinterpret_cast<unsigned char*>(&notice),
                         sizeof notice, false);
}

// A registered process that ended without RQ_STOP_PROCESS gives its entries
// and its file back, with a line of its own first; a notice that names
// anything else changes nothing.
TEST_F(Handling, AProcessThatEndedUnstoppedGivesItsEntriesBack) {
  const uint32_t self = static_cast<uint32_t>(getpid());
  Child live = Sleeper();
  Child dead = Sleeper();
  Child session = Sleeper();
  ASSERT_TRUE(live.pid > 0 && dead.pid > 0 && session.pid > 0);
  const uint32_t livePid = static_cast<uint32_t>(live.pid);
  const uint32_t deadPid = static_cast<uint32_t>(dead.pid);
  const uint32_t sessionPid = static_cast<uint32_t>(session.pid);
  const uint64_t deadStart = StartTimeOf(dead.pid);
  const uint64_t liveStart = StartTimeOf(live.pid);
  const uint64_t sessionStart = StartTimeOf(session.pid);
  const std::string file = HomeFile("unstopped.trc");
  for (uint32_t pid : {livePid, deadPid, sessionPid}) Send(RQ_REGISTER, pid, 7, "Client");
  Send(RQ_OPEN_TRACE, deadPid, 0, file);
  RecordSession(registry, 3, sessionPid, "Session");
  KillChild(dead.pid);
  KillChild(session.pid);
  window->Clear();

  const DropCounts before = ReadDropCounts();
  struct Ignored {
    const char* what;
    uint32_t writer, pid;
    uint64_t startTime;
  } ignored[] = {
      {"written by another process", 4242, deadPid, deadStart},
      {"another start time", self, deadPid, deadStart + 1},
      {"a process that runs", self, livePid, liveStart},
      {"a session's process", self, sessionPid, sessionStart},
      {"not registered", self, 99999, 1},
  };
  for (const Ignored& n : ignored) {
    SendEnded(state, n.writer, n.pid, n.startTime);
    EXPECT_TRUE(window->Records().empty()) << n.what;
  }
  EXPECT_EQ(ReadDropCounts().malformed - before.malformed, 1u);

  SendEnded(state, self, deadPid, deadStart);
  const std::string ended = "Process " + std::to_string(deadPid) + " ended without deregistering";
  const std::vector<KeptLine> records = window->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].text, ended);
  EXPECT_EQ(records[0].tid, 0u);
  EXPECT_EQ(records[1].text, "Thread removed");
  EXPECT_EQ(records[2].text, "Process removed");
  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("> " + ended), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("> Process removed"), std::string::npos) << lines[1];
  {
    MutexLock hold(&RegistryMutex);
    EXPECT_FALSE(HasEntries(registry, deadPid));
    EXPECT_TRUE(HasEntries(registry, livePid));
    EXPECT_TRUE(HasEntries(registry, sessionPid));
  }
  // Twice: the entries are gone already.
  SendEnded(state, self, deadPid, deadStart);
  EXPECT_EQ(window->Records().size(), 3u);
  KillChild(live.pid);
}

// A pid that a later process took: its registration first gives back what
// the earlier process of that pid left, and the Kill of the dialog leaves
// the later process alone.
TEST_F(Handling, ALaterProcessWithTheSamePidInheritsNothing) {
  Child later = Sleeper();
  ASSERT_GT(later.pid, 0);
  const uint32_t pid = static_cast<uint32_t>(later.pid);
  Send(RQ_REGISTER, pid, 5, "Earlier");
  // As if the entries were an earlier process's: another start time.
  {
    MutexLock hold(&RegistryMutex);
    registry.threads[0]->startTime += 1;
    registry.processes[0]->startTime += 1;
  }
  EXPECT_EQ(KillRegisteredProcess(out, pid, *CurrentSettings()), KillResult::NOT_THE_SAME);
  window->Clear();
  Send(RQ_REGISTER, pid, 6, "Later");
  std::vector<std::string> texts;
  for (const KeptLine& r : window->Records()) texts.push_back(r.name + ": " + r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Earlier: Process " + std::to_string(pid) + " ended without deregistering",
                       "Earlier: Thread removed", "Earlier: Process removed", "Later: Thread registered",
                       "Later: Process registered"}));
  EXPECT_EQ(KillRegisteredProcess(out, pid, *CurrentSettings()), KillResult::KILLED);
  EXPECT_EQ(WaitChild(&later), 1000 + SIGKILL);
}

// The client library's report of its lost lines, in both of its wordings
// (the formats it writes them with), is a Lost record; a text that only
// looks like one is a trace line.
TEST_F(Handling, TheLibrarysLostLinesReportIsALostRecord) {
  char one[256];
  char many[256];
  snprintf(one, sizeof one, VRN_LOST_ONE_FORMAT, "2024-05-13 14:03:12.45");
  snprintf(many, sizeof many, VRN_LOST_MANY_FORMAT, 37ULL, "2024-05-13 14:03:12.45");
  struct Case {
    std::string text;
    LineKind kind;
  } const cases[] = {
      {one, LineKind::Lost},
      {many, LineKind::Lost},
      {"*** 37 trace lines of this process were lost between", LineKind::Trace},
      {"*** x trace lines of this process were lost between a and this line: the trace server did "
       "not take them ***",
       LineKind::Trace},
      {std::string("quoted: ") + many, LineKind::Trace},
      {"*** 1 trace line of this process was lost at ***", LineKind::Trace},
  };
  for (const Case& c : cases) Send(RQ_TRACE, 42, 3, c.text);
  const std::vector<KeptLine> records = window->Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].text, cases[i].text);
    EXPECT_EQ(records[i].kind, cases[i].kind) << cases[i].text;
  }
}

TEST_F(Handling, MalformedRecordsAreIgnoredOrMadeSafe) {
  auto request = std::make_unique<TraceRequest>();
  memset(request.get(), 'x', sizeof *request);
  request->tid = 1;
  unsigned char* data = reinterpret_cast<unsigned char*>(request.get());
  const DropCounts before = ReadDropCounts();
  EXPECT_FALSE(DispatchElement(state, RQ_TRACE, 95, data, 0, false));
  EXPECT_FALSE(DispatchElement(state, RQ_TRACE, 95, data, 100, false));
  EXPECT_FALSE(DispatchElement(state, RQ_TRACE, 95, data, sizeof *request, true));
  EXPECT_FALSE(DispatchElement(state, RQ_SESSION_ENDED, 95, data, 3, false));
  // The three records are counted as malformed; a session end notice comes
  // from the server's own watcher, never from the queue, and is not.
  EXPECT_EQ(ReadDropCounts().malformed - before.malformed, 3u);
  EXPECT_EQ(window->Events(), std::vector<std::string>{"drops"});
  window->Clear();
  // A text without its NUL is ended at the record's last byte.
  EXPECT_FALSE(DispatchElement(state, RQ_TRACE, 95, data, sizeof *request, false));
  std::vector<std::string> lines = window->With("line:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines[0].size(), 5 + 2047u);
  EXPECT_NE(lines[0].find("xxxxxxxx"), std::string::npos);
}

}  // namespace

namespace {

TEST(SessionParameters, SplitLikeAQuotingShellButNothingElse) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  a\tb  c ", {"a", "b", "c"}},
      {"-c \"exit 7\"", {"-c", "exit 7"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
      {"a;b | c > d $(e) `f` 'g h'", {"a;b", "|", "c", ">", "d", "$(e)", "`f`", "'g", "h'"}},
      {"\"open", {"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSessionParameters(c.text), c.words) << c.text;
}

}  // namespace
