// Trace files on real files: sharing, header and footer, append, routing of
// lines, the global trace file and a change of its name while it is open,
// the question before a shared open, syncing, and a header that keeps its
// opener waiting while the others go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "drop_counts.h"
#include "global_trace.h"
#include "process_list.h"
#include "recording_window.h"
#include "registration.h"
#include "test_resources.h"
#include "trace_files.h"
#include "trace_sync.h"
#include "small_disk.h"
#include "test_files.h"
#include "window_iface.h"

namespace {

using Lines = std::vector<std::string>;

class TraceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = coretest::TemplateFolder("trace_files", "Header $F\nsecond\n", "Footer $F\n", &settings_);
    ASSERT_FALSE(dir_.empty());
    settings_.traceUnknown = 1;
    Apply();
  }

  void TearDown() override {
    SetWindowInterface(nullptr);
    ReplaceSettings(coretest::TestSettings());
  }

  void Apply() { ReplaceSettings(settings_); }
  std::string Path(const char* name) const { return dir_ + name; }
  std::string Header(const std::string& path) const { return "Header " + path; }
  std::string Footer(const std::string& path) const { return "Footer " + path; }

  // The window's commands 11202 (first open) and 11203.
  void OpenGlobal() { SetGlobalTrace(out_, true); }
  void CloseGlobal() { CloseGlobalTrace(out_); }
  FileHandle GlobalFile() { return GetGlobalTrace(out_).globalTraceFile; }

  // What the dispatcher does for RQ_OPEN_TRACE, RQ_CLOSE_TRACE and RQ_TRACE.
  TraceEntry& Thread(int index) NO_THREAD_SAFETY_ANALYSIS { return *o_.registry.threads[index]; }
  TraceEntry& Process(int index) NO_THREAD_SAFETY_ANALYSIS { return *o_.registry.processes[index]; }
  int AddThread(uint32_t pid, uint32_t tid, const char* name) {
    return coretest::AddThread(o_.registry, pid, tid, name);
  }
  int AddProcess(uint32_t pid, const char* name) {
    return coretest::AddProcess(o_.registry, pid, name);
  }
  FileHandle Open(TraceEntry& entry, const std::string& name) {
    FileHold hold(out_);
    OpenEntryTraceFile(hold, &entry, name.c_str());
    return entry.traceFile;
  }
  void Close(TraceEntry& entry) {
    FileHold hold(out_);
    CloseEntryTraceFile(hold, &entry);
  }
  TraceLineRoute Route(uint32_t pid, uint32_t tid, const std::string& line) {
    const std::shared_ptr<const ServerSettings> settings = CurrentSettings();
    MutexLock lock(&RegistryMutex);
    return WriteTraceLine(out_, *settings, FindSender(o_.registry, *settings, pid, tid), pid, tid, line);
  }

  std::string dir_;
  ServerSettings settings_;
  TestOutput o_;
  TraceOutput& out_ = o_.out;
};

TEST_F(TraceFilesTest, SharersGetOneHeaderAndTheLastUserWritesTheFooter) {
  const std::string path = Path("shared.trc");
  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");
  FileHandle first = Open(Thread(a), path);
  ASSERT_NE(first, 0);
  EXPECT_EQ(Open(Thread(b), path), first);

  Route(1, 11, "from A");
  Route(1, 12, "from B");
  Close(Thread(a));
  EXPECT_EQ(ReadLines(path), (Lines{Header(path), "second", "from A", "from B"}));

  Route(1, 11, "A is closed");
  Route(1, 12, "B still");
  Close(Thread(b));
  EXPECT_EQ(ReadLines(path),
            (Lines{Header(path), "second", "from A", "from B", "B still", Footer(path)}));
}

TEST_F(TraceFilesTest, SwitchedOffHolderSharesButDoesNotKeepTheFileOpen) {
  const std::string path = Path("held.trc");
  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");
  FileHandle handle = Open(Thread(a), path);
  Thread(a).traceOn = false;  // RQ_TRACE_ON_OFF "FALSE": still holds the file
  EXPECT_EQ(Open(Thread(b), path), handle);
  Route(1, 11, "switched off");
  Route(1, 12, "on");
  Close(Thread(b));
  EXPECT_EQ(ReadLines(path), (Lines{Header(path), "second", "on", Footer(path)}));
  // The switched-off holder lost the closed handle as well.
  EXPECT_EQ(Thread(a).traceFile, 0);
  EXPECT_FALSE(Thread(a).traceOn);
}

TEST_F(TraceFilesTest, ProcessSharingTheGlobalFileWithDumpGetsEachLineTwiceUntilForcedClose) {
  settings_.traceDump = 1;
  Apply();
  const std::string global = settings_.traceName;
  OpenGlobal();
  ASSERT_NE(GlobalFile(), 0);
  int p = AddProcess(5, "P");
  EXPECT_EQ(Open(Process(p), global), GlobalFile());

  Route(5, 0, "twice");
  // The entry's own close without force leaves the global file open.
  TraceEntry copy = Process(p);
  {
    FileHold hold(out_);
    CloseTraceFile(hold, copy.traceFile, copy.traceFileName, false);
  }
  EXPECT_EQ(ReadLines(global), (Lines{Header(global), "second", "twice", "twice"}));

  CloseGlobal();
  EXPECT_FALSE(Process(p).traceOn);
  EXPECT_EQ(Process(p).traceFile, 0);
  Route(5, 0, "after close");
  EXPECT_EQ(ReadLines(global),
            (Lines{Header(global), "second", "twice", "twice", Footer(global)}));
}

// "TRACE NAME" changes while the global file is open (the notebook's OK):
// the open file keeps the name it was opened with, for sharing, for its
// footer and for its forced close; the new name applies from the next open.
TEST_F(TraceFilesTest, ARenamedGlobalFileKeepsItsLinesAndItsName) {
  ASSERT_TRUE(LoadTestResources());
  RecordingWindow window(out_);
  const std::string old = settings_.traceName;
  const std::string renamed = Path("new.trc");
  OpenGlobal();
  ASSERT_NE(GlobalFile(), 0);
  SetText(settings_.traceName, renamed);
  Apply();
  EXPECT_EQ(GlobalTraceFileName(out_), old) << "the title's name";

  int p = AddProcess(5, "P");
  const FileHandle own = Open(Process(p), renamed);
  ASSERT_NE(own, 0);
  EXPECT_NE(own, GlobalFile()) << "new.trc is not the open global file";
  Route(5, 0, "into new.trc");
  // Both names are the global file's: the one it is open under and the one
  // it opens next.
  const auto asked = [&] { return window.With("box:").size(); };
  EXPECT_TRUE(ConfirmTraceFileUse(out_, nullptr, old.c_str()));
  EXPECT_TRUE(ConfirmTraceFileUse(out_, nullptr, renamed.c_str()));
  EXPECT_EQ(asked(), 2u);

  CloseGlobal();
  EXPECT_TRUE(Process(p).traceOn) << "the forced close named the old file only";
  EXPECT_EQ(Process(p).traceFile, own);
  EXPECT_EQ(ReadLines(old), (Lines{Header(old), "second", Footer(old)}));
  EXPECT_EQ(ReadLines(renamed), (Lines{Header(renamed), "second", "into new.trc"}));

  // The next open of the global file is new.trc: it shares the entry's.
  OpenGlobal();
  EXPECT_EQ(GlobalFile(), own);
  EXPECT_EQ(GlobalTraceFileName(out_), renamed);
}

// A header file that is a FIFO keeps the open of its trace file waiting for
// a writer. Meanwhile the registry is free: lines, lookups and other files
// go on, and a second open of the same name waits for the first and shares
// its handle, so the file is opened once and gets one header.
TEST_F(TraceFilesTest, AHeaderThatWaitsHoldsUpOnlyTheOpensOfItsFile) {
  const std::string other = Path("other.trc");
  const std::string path = Path("slow.trc");
  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");
  int c = AddThread(1, 13, "C");
  ASSERT_NE(Open(Thread(b), other), 0);
  const std::string fifo = Path("fifo.hdr");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SetText(settings_.header, fifo);
  Apply();

  std::atomic<pid_t> secondTid{0};
  FileHandle first = 0, second = 0;
  std::thread opener([&] { first = Open(Thread(a), path); });
  // The opener has reserved the name and let go of the lock.
  const auto reserved = [&] {
    MutexLock lock(&RegistryMutex);
    return !out_.reservations.empty();
  };
  while (!reserved()) std::this_thread::yield();
  Route(1, 12, "meanwhile");
  EXPECT_EQ(ReadLines(other).back(), "meanwhile");
  std::thread sharer([&] {
    secondTid = gettid();
    second = Open(Thread(c), path);
  });
  // The second open sleeps on the reservation (a thread's state in /proc).
  const auto sleeping = [&] {
    ProcessInfo info;
    return secondTid != 0 && ReadProcessInfo(secondTid, &info) && info.state == 'S';
  };
  while (!sleeping()) std::this_thread::yield();

  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string header = "from the fifo $F\n";
  ASSERT_EQ(write(writer, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  close(writer);
  opener.join();
  sharer.join();
  ASSERT_NE(first, 0);
  EXPECT_EQ(second, first);
  Route(1, 13, "shared");
  EXPECT_EQ(ReadLines(path), (Lines{"from the fifo " + path, "shared"}));
}

TEST_F(TraceFilesTest, ForcedCloseOfASharedEntryFileTakesTheGlobalHandleToo) {
  const std::string global = settings_.traceName;
  OpenGlobal();
  int p = AddProcess(5, "P");
  Open(Process(p), global);
  FreeRegistry(out_);  // shutdown closes every entry's file with force
  EXPECT_EQ(GlobalFile(), 0);
  EXPECT_FALSE(GetGlobalTrace(out_).globalTraceOn);
  EXPECT_FALSE(WriteGlobalTraceLine(out_, "nowhere"));
  EXPECT_EQ(ReadLines(global), (Lines{Header(global), "second", Footer(global)}));
}

TEST_F(TraceFilesTest, AppendAddsFormFeedLineAndHeaderAfterOldContent) {
  const std::string path = Path("old.trc");
  WriteFile(path, "one\ntwo\nthree\n");
  int a = AddThread(1, 11, "A");
  Thread(a).append = true;
  ASSERT_NE(Open(Thread(a), path), 0);
  EXPECT_EQ(ReadLines(path), (Lines{"one", "two", "three", "\f", Header(path), "second"}));
}

// The disk fills up under a thread's file and the global file: every line is
// in its file whole or counted as lost, never torn and glued to the next one,
// and lines are written again once there is room.
TEST_F(TraceFilesTest, FullDiskLosesWholeLinesAndCountsThem) {
  SmallDisk disk;
  std::string why;
  if (!disk.Mount(Path("disk"), 64 * 1024, &why)) GTEST_SKIP() << why;
  settings_.traceDump = 1;
  SetText(settings_.traceName, disk.Path("global.trc"));
  Apply();
  const std::string own = disk.Path("own.trc");
  const std::string global = settings_.traceName;
  OpenGlobal();
  int a = AddThread(1, 11, "A");
  ASSERT_NE(Open(Thread(a), own), 0);

  const auto line = [](int i) {
    char number[16];
    std::snprintf(number, sizeof number, "line %04d ", i);
    return number + std::string(150, 'x');
  };
  const int before = 20, full = 30, after = 5;
  int i = 0;
  for (; i < before; ++i) Route(1, 11, line(i));
  disk.Fill();
  for (; i < before + full; ++i) {
    Route(1, 11, line(i));
    WriteGlobalTraceLine(out_, "Process 1 Thread 11");
  }
  disk.Free();
  for (; i < before + full + after; ++i) Route(1, 11, line(i));
  Close(Thread(a));
  CloseGlobal();

  std::map<std::string, uint64_t> lost;
  for (const LostLines& l : LostTraceLines()) lost[l.fileName] = l.count;
  EXPECT_GT(lost[own], 0u);
  EXPECT_GT(lost[global], lost[own]) << "mark lines count too";
  for (const std::string& path : {own, global}) {
    SCOPED_TRACE(path);
    const Lines got = ReadLines(path);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], Header(path));
    EXPECT_EQ(got.back(), Footer(path)) << "the footer is written once there is room";
    int traced = 0, marks = 0;
    for (size_t k = 2; k + 1 < got.size(); ++k) {
      if (got[k] == "Process 1 Thread 11") {
        ++marks;
        continue;
      }
      ASSERT_EQ(got[k].size(), line(0).size()) << "a torn line: " << got[k];
      ASSERT_EQ(got[k].substr(10), std::string(150, 'x'));
      ++traced;
    }
    const int written = before + full + after + (path == global ? full : 0);
    EXPECT_EQ(traced + marks + static_cast<int>(lost[path]), written);
    EXPECT_EQ(got[got.size() - 2], line(before + full + after - 1)) << "writing resumed";
  }
}

TEST_F(TraceFilesTest, MissingHeaderAndFooterFilesAreSkipped) {
  SetText(settings_.header, dir_ + "no-such.hdr");
  SetText(settings_.footer, dir_);  // a directory cannot be read as a footer
  Apply();
  const std::string path = Path("bare.trc");
  int a = AddThread(1, 11, "A");
  Open(Thread(a), path);
  Route(1, 11, "first line");
  Close(Thread(a));
  EXPECT_EQ(ReadLines(path), (Lines{"first line"}));
}

TEST_F(TraceFilesTest, FilesThatCannotBeOpenedYieldZero) {
  int a = AddThread(1, 11, "A");
  EXPECT_EQ(Open(Thread(a), dir_), 0);  // a directory
  EXPECT_EQ(Open(Thread(a), dir_ + "missing/x.trc"), 0);
  FileHold hold(out_);
  EXPECT_EQ(OpenTraceFile(hold, "", false), 0);
  EXPECT_FALSE(Thread(a).traceOn);
  EXPECT_STREQ(Thread(a).traceFileName, "");
  CloseTraceFile(hold, 0, "x", true);  // nothing to close
}

TEST_F(TraceFilesTest, NamesDifferingOnlyInCaseAreTwoFiles) {
  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");
  FileHandle lower = Open(Thread(a), Path("a.trc"));
  FileHandle upper = Open(Thread(b), Path("A.TRC"));
  ASSERT_NE(lower, 0);
  ASSERT_NE(upper, 0);
  EXPECT_NE(lower, upper);
  Route(1, 11, "lower");
  Route(1, 12, "upper");
  EXPECT_EQ(ReadLines(Path("a.trc")), (Lines{Header(Path("a.trc")), "second", "lower"}));
  EXPECT_EQ(ReadLines(Path("A.TRC")), (Lines{Header(Path("A.TRC")), "second", "upper"}));
}

TEST_F(TraceFilesTest, LinesAreRoutedBySettings) {
  // Process 10: main thread 10 and thread 11 registered. Process 30: only
  // thread 31, so its main thread is missing. Each has a file of its own.
  SetText(settings_.header, "");
  Apply();
  const int p10 = AddProcess(10, "P10");
  const int t10 = AddThread(10, 10, "T10");
  const int t11 = AddThread(10, 11, "T11");
  const int p30 = AddProcess(30, "P30");
  const int t31 = AddThread(30, 31, "T31");
  Open(Process(p10), Path("p10"));
  Open(Thread(t10), Path("t10"));
  Open(Thread(t11), Path("t11"));
  Open(Process(p30), Path("p30"));
  Open(Thread(t31), Path("t31"));
  OpenGlobal();

  struct Case {
    const char* line;
    uint32_t fileMode, traceProcess, procTid1, dump, unknown;
    uint32_t pid, tid;
    const char* expectedFile;  // nullptr: no entry file
    bool expectedGlobal;
  };
  const Case cases[] = {
      {"registered thread", 0, 0, 0, 0, 1, 10, 11, "t11", false},
      {"registered thread, dump", 0, 0, 0, 1, 0, 10, 11, "t11", true},
      {"unregistered thread, no fallback", 0, 0, 0, 0, 1, 10, 12, nullptr, true},
      {"unregistered thread, no fallback, no unknown", 0, 0, 0, 0, 0, 10, 12, nullptr, false},
      {"fallback to the main thread", 0, 1, 1, 0, 1, 10, 12, "t10", false},
      {"fallback to the process", 0, 1, 0, 0, 1, 10, 12, "p10", false},
      {"main thread missing: unregistered", 0, 1, 1, 0, 1, 30, 32, nullptr, true},
      {"tid 0 goes to the process", 0, 0, 0, 0, 1, 10, 0, "p10", false},
      {"per-process mode", 1, 0, 0, 0, 1, 10, 11, "p10", false},
      {"unregistered process", 0, 1, 0, 0, 1, 99, 1, nullptr, true},
  };
  const char* files[] = {"p10", "t10", "t11", "p30", "t31"};
  // With global tracing off nothing reaches the global file, but the route
  // still says whether its selection takes the line (the forwarding's
  // choice).
  for (const bool globalOn : {true, false}) {
    SetGlobalTrace(out_, globalOn);
    for (const Case& c : cases) {
      const std::string line = std::string(c.line) + (globalOn ? "" : ", global tracing off");
      SCOPED_TRACE(line);
      settings_.fileMode = c.fileMode;
      settings_.traceProcess = c.traceProcess;
      settings_.traceProcTid1 = c.procTid1;
      settings_.traceDump = c.dump;
      settings_.traceUnknown = c.unknown;
      Apply();
      const TraceLineRoute route = Route(c.pid, c.tid, line);
      EXPECT_EQ(route.global, c.expectedGlobal);
      EXPECT_EQ(route.filed, c.expectedFile != nullptr || (globalOn && c.expectedGlobal));
      for (const char* file : files) {
        const Lines lines = ReadLines(Path(file));
        const bool expected = c.expectedFile != nullptr && std::string(c.expectedFile) == file;
        EXPECT_EQ(!lines.empty() && lines.back() == line, expected) << file;
      }
      const Lines global = ReadLines(settings_.traceName);
      EXPECT_EQ(!global.empty() && global.back() == line, globalOn && c.expectedGlobal);
    }
  }
}

TEST_F(TraceFilesTest, EntryWithTraceOnButNoFileWritesNothing) {
  OpenGlobal();
  int a = AddThread(1, 11, "A");
  Thread(a).traceOn = true;
  Route(1, 11, "no file");  // registered: not an unknown line either
  EXPECT_EQ(ReadLines(settings_.traceName), (Lines{Header(settings_.traceName), "second"}));
}

TEST_F(TraceFilesTest, LinesReachTheFileBeforeTheWriteReturns) {
  const std::string path = Path("live.trc");
  int a = AddThread(1, 11, "A");
  Open(Thread(a), path);
  OpenGlobal();
  settings_.traceDump = 1;
  Apply();
  Route(1, 11, "visible");
  WriteGlobalTraceLine(out_, "Process 1 Thread 11");
  // Read through another descriptor while both files are open.
  EXPECT_EQ(ReadLines(path).back(), "visible");
  EXPECT_EQ(ReadLines(settings_.traceName), (Lines{Header(settings_.traceName), "second",
                                                   "visible", "Process 1 Thread 11"}));
}

TEST_F(TraceFilesTest, SyncCountsLinesAndClears) {
  SetText(settings_.header, "");
  Apply();
  SyncTraceFiles(o_.sync);
  EXPECT_EQ(LinesSinceSync(o_.sync), 0u);
  EXPECT_FALSE(TraceSyncDue(o_.sync));

  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");
  Open(Thread(a), Path("one.trc"));
  Open(Thread(b), Path("two.trc"));
  for (unsigned i = 0; i < TRACE_SYNC_LINES; ++i) Route(1, i % 2 ? 11 : 12, "line");
  EXPECT_EQ(LinesSinceSync(o_.sync), TRACE_SYNC_LINES);
  EXPECT_TRUE(TraceSyncDue(o_.sync));
  SyncTraceFiles(o_.sync);
  EXPECT_EQ(LinesSinceSync(o_.sync), 0u);
  EXPECT_FALSE(TraceSyncDue(o_.sync));

  // Closing syncs the file and drops it from the files waiting for a sync.
  Route(1, 11, "last");
  Close(Thread(a));
  SyncTraceFiles(o_.sync);
  EXPECT_EQ(ReadLines(Path("one.trc")).size(), TRACE_SYNC_LINES / 2 + 1 + 1);  // lines, last, footer
}

TEST_F(TraceFilesTest, ConfirmAsksOnlyWhenSomeoneElseNamesTheFile) {
  // The texts come from the English resource module.
  ASSERT_TRUE(LoadTestResources());
  RecordingWindow window;
  const auto asked = [&] { return window.With("box:").size(); };
  const std::string path = Path("named.trc");
  int a = AddThread(1, 11, "A");
  int b = AddThread(1, 12, "B");

  CopyRegistryText(Thread(a).traceFileName, path.c_str());
  EXPECT_TRUE(ConfirmTraceFileUse(out_, &Thread(a), path.c_str()));  // only its own name
  EXPECT_TRUE(ConfirmTraceFileUse(out_, &Thread(b), Path("other.trc").c_str()));
  EXPECT_EQ(asked(), 0u);

  // A closed long ago (no handle), still it names the file.
  EXPECT_TRUE(ConfirmTraceFileUse(out_, &Thread(b), path.c_str()));
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(window.With("box:").back(),
            "box:Varnel/2 - WARNING|" + path + " : File is being used by another process");
  EXPECT_EQ(window.lastBoxStyle, unsigned(MB_OKCANCEL | MB_ICONQUESTION));

  window.boxAnswer = MBID_CANCEL;
  EXPECT_FALSE(ConfirmTraceFileUse(out_, &Thread(b), path.c_str()));
  // The global trace file's name counts whether or not it is open.
  EXPECT_FALSE(ConfirmTraceFileUse(out_, &Thread(b), settings_.traceName));
  EXPECT_EQ(asked(), 3u);
  // A name with a percent sign is shown as it is.
  CopyRegistryText(Thread(a).traceFileName, "%s%n.trc");
  EXPECT_FALSE(ConfirmTraceFileUse(out_, &Thread(b), "%s%n.trc"));
  EXPECT_EQ(window.With("box:").back(),
            "box:Varnel/2 - WARNING|%s%n.trc : File is being used by another process");
}

TEST_F(TraceFilesTest, FreeRegistryWritesEachFooterOnce) {
  const std::string path = Path("exit.trc");
  int a = AddThread(1, 11, "A");
  int p = AddProcess(1, "P");
  Open(Thread(a), path);
  Open(Process(p), path);
  Thread(a).traceOn = false;
  FreeRegistry(out_);
  EXPECT_EQ(ReadLines(path), (Lines{Header(path), "second", Footer(path)}));
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(o_.registry.threadCount, 0);
}

}  // namespace
