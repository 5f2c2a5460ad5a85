// The trace output's consumers: who gets which records, numbered how, and
// consumers that come and go while another thread hands lines on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "recording_window.h"
#include "trace_output.h"

namespace {

// Records the seqs it got, and notes a call after its removal.
struct Seen {
  std::vector<uint64_t> seqs;
  bool ordered = true;
  std::atomic<bool> removed{false};
  std::atomic<int> lateCalls{0};

  static void Take(void* context, const LineRecord* lines, size_t count) {
    Seen* s = static_cast<Seen*>(context);
    if (s->removed.load()) s->lateCalls.fetch_add(1);
    for (size_t i = 0; i < count; ++i) {
      if (!s->seqs.empty() && lines[i].seq <= s->seqs.back()) s->ordered = false;
      s->seqs.push_back(lines[i].seq);
    }
  }
  LineConsumer Consumer() { return LineConsumer{this, Take}; }
};

void Emit(TraceOutput& out, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string line = "line " + std::to_string(i);
    EmitLine(NewLineOrigin(out),
             LineDraft{LineKind::Trace, line, line, "", 1, 2, true, VrnDateTime{}});
  }
}

TEST(TraceOutput, AConsumerGetsTheRecordsFromItsAdditionToItsRemoval) {
  TestOutput own;
  Seen a, b;
  Emit(own.out, 3);
  AddLineConsumer(own.out, a.Consumer());
  Emit(own.out, 2);
  AddLineConsumer(own.out, b.Consumer());
  Emit(own.out, 1);
  RemoveLineConsumer(own.out, a.Consumer());
  Emit(own.out, 1);
  RemoveLineConsumer(own.out, b.Consumer());
  Emit(own.out, 1);
  EXPECT_EQ(a.seqs, (std::vector<uint64_t>{4, 5, 6}));
  EXPECT_EQ(b.seqs, (std::vector<uint64_t>{6, 7}));
}

// One thread hands lines on, in batches and one at a time, while another
// adds and removes consumers: each gets its records in seq order, and none
// is called once its removal has returned.
TEST(TraceOutput, ConsumersComeAndGoBesideAWriter) {
  TestOutput own;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 400; ++round) {
      BeginOutputBatch(own.out);
      Emit(own.out, 20);
      EndOutputBatch(own.out);
      Emit(own.out, 5);
    }
    done.store(true);
  });
  int consumers = 0;
  bool ordered = true;
  int lateCalls = 0;
  // At least once: on a loaded machine the writer may be done before this
  // thread first looks.
  do {
    Seen seen;
    AddLineConsumer(own.out, seen.Consumer());
    std::this_thread::yield();
    RemoveLineConsumer(own.out, seen.Consumer());
    seen.removed.store(true);
    ordered = ordered && seen.ordered;
    lateCalls += seen.lateCalls.load();
    ++consumers;
  } while (!done.load());
  writer.join();
  EXPECT_GT(consumers, 0);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(lateCalls, 0);
}

}  // namespace
