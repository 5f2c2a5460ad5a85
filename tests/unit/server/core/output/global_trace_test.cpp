// The global trace file against a writer on another thread: its state changes
// (on, off, close) never lose a line written while it is open and never let a
// line through after a close began. Real files; the window is the default.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "global_trace.h"
#include "test_files.h"

namespace {


// The writer's first line that went to the file.
struct FirstWrite {
  std::mutex lock;
  std::condition_variable cond;
  bool written = false;
  void Note() {
    std::lock_guard<std::mutex> guard(lock);
    if (written) return;
    written = true;
    cond.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    cond.wait(guard, [this] { return written; });
  }
};

class GlobalTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSettings s;
    dir_ = coretest::TemplateFolder("global_trace", "HEADER\n", "FOOTER\n", &s);
    ASSERT_FALSE(dir_.empty());
    s.traceAppend = 1;  // every open appends: the file keeps each round
    ReplaceSettings(s);
  }
  void TearDown() override { ReplaceSettings(coretest::TestSettings()); }

  // The numbers of the lines in the file, in order. Every line must stand
  // between a header (after the form feed of an append) and the next footer.
  std::vector<int> LinesBetweenHeaderAndFooter() {
    std::vector<int> numbers;
    bool open = false;
    for (const std::string& line : ReadLines(dir_ + "global.trc")) {
      if (line == "\f") {
        EXPECT_FALSE(open) << "an open without a close before";
      } else if (line == "HEADER") {
        open = true;
      } else if (line == "FOOTER") {
        EXPECT_TRUE(open) << "a close without an open";
        open = false;
      } else {
        EXPECT_TRUE(open) << "a line outside an open file: " << line;
        numbers.push_back(std::stoi(line));
      }
    }
    return numbers;
  }

  // Writes numbered lines until `done`; the numbers that went to the file are
  // noted in `written`, and the first one is announced through `first`.
  std::thread StartWriter(const std::atomic<bool>& done, std::vector<int>* written,
                          FirstWrite* first = nullptr) {
    return std::thread([this, &done, written, first] {
      for (int n = 0; !done.load(); ++n) {
        if (WriteGlobalTraceLine(out_, std::to_string(n).c_str())) {
          written->push_back(n);
          if (first) first->Note();
        }
      }
    });
  }

  std::string dir_;
  TestOutput output_;
  TraceOutput& out_ = output_.out;
};

TEST_F(GlobalTraceTest, StateChangesAndTheirNotices) {
  SetGlobalTrace(out_, true);
  const FileHandle file = GetGlobalTrace(out_).globalTraceFile;
  ASSERT_NE(file, 0);
  EXPECT_TRUE(GetGlobalTrace(out_).globalTraceOn);
  SetGlobalTrace(out_, true);  // asked again: the same file, still on
  EXPECT_EQ(GetGlobalTrace(out_).globalTraceFile, file);
  SwitchGlobalTrace(out_);  // off, the file stays open
  EXPECT_FALSE(GetGlobalTrace(out_).globalTraceOn);
  EXPECT_EQ(GetGlobalTrace(out_).globalTraceFile, file);
  EXPECT_FALSE(WriteGlobalTraceLine(out_, "1"));
  SwitchGlobalTrace(out_);  // on again with the same handle
  EXPECT_EQ(GetGlobalTrace(out_).globalTraceFile, file);
  EXPECT_TRUE(WriteGlobalTraceLine(out_, "2"));
  CloseGlobalTrace(out_);
  EXPECT_EQ(GetGlobalTrace(out_).globalTraceFile, 0);
  EXPECT_FALSE(GetGlobalTrace(out_).globalTraceOn);
  EXPECT_FALSE(WriteGlobalTraceLine(out_, "3"));
  EXPECT_EQ(ReadLines(dir_ + "global.trc"), (std::vector<std::string>{"\f", "HEADER", "2", "FOOTER"}));

  // At exit an open file is closed without its footer, only while tracing is on.
  SetGlobalTrace(out_, true);
  EXPECT_TRUE(WriteGlobalTraceLine(out_, "4"));
  CloseGlobalTraceForExit(out_);
  EXPECT_EQ(GetGlobalTrace(out_).globalTraceFile, 0);
  EXPECT_EQ(ReadLines(dir_ + "global.trc").back(), "4");
}

// Thousands of state changes against a writer that never stops.
TEST_F(GlobalTraceTest, WriterAndSwitcherAgreeOnEveryLine) {
  std::atomic<bool> done{false};
  FirstWrite first;
  std::vector<int> written;
  std::thread writer = StartWriter(done, &written, &first);
  for (int round = 0; round < 2000; ++round) {
    SetGlobalTrace(out_, true);
    // On a loaded machine the writer may not get a turn in a whole run of
    // rounds: the first round waits until it has written while the file is open.
    if (round == 0) first.Wait();
    SetGlobalTrace(out_, false);
    SwitchGlobalTrace(out_);
    CloseGlobalTrace(out_);
  }
  done.store(true);
  writer.join();
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(LinesBetweenHeaderAndFooter(), written);
}

// The same with the write held between taking the handle and writing the
// line, while the switcher closes the file: a close that did not wait for the
// write in flight would make the write go to a closed handle (the line lost)
// or after the footer, every time.
TEST_F(GlobalTraceTest, CloseWaitsForTheWriteInFlight) {
  struct Rendezvous {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;     // this round's write has been held already
    bool writing = false;  // a write is between its two steps
    bool closed = false;   // the switcher's close has returned
  } meet;
  SetGlobalWriteHook(out_,
      [](void* context) {
        auto* m = static_cast<Rendezvous*>(context);
        std::unique_lock<std::mutex> guard(m->lock);
        if (m->held) return;
        m->held = m->writing = true;
        m->changed.notify_all();
        // A close that waits for this write cannot return meanwhile; give
        // one that does not wait the time to finish.
        m->changed.wait_for(guard, std::chrono::milliseconds(20), [m] { return m->closed; });
      },
      &meet);

  std::atomic<bool> done{false};
  std::vector<int> written;
  std::thread writer = StartWriter(done, &written);
  for (int round = 0; round < 25; ++round) {
    {
      std::lock_guard<std::mutex> guard(meet.lock);
      meet.held = meet.writing = meet.closed = false;
    }
    SetGlobalTrace(out_, true);
    {
      std::unique_lock<std::mutex> guard(meet.lock);
      meet.changed.wait(guard, [&] { return meet.writing; });
    }
    CloseGlobalTrace(out_);
    std::lock_guard<std::mutex> guard(meet.lock);
    meet.closed = true;
    meet.changed.notify_all();
  }
  done.store(true);
  writer.join();
  SetGlobalWriteHook(out_, nullptr, nullptr);
  EXPECT_GE(written.size(), 25u);
  EXPECT_EQ(LinesBetweenHeaderAndFooter(), written);
}

}  // namespace
