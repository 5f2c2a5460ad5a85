// Many threads in many processes sending at once, none of them connected at
// the start: every element arrives once, in each thread's order, with the
// right process and thread id, and each process ends up with one queue handle.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

constexpr int PROCESSES = 4;
constexpr int THREADS = 8;
constexpr int MESSAGES = 400;

int SendFromThreads(int process, StartGate* go) {
  if (!WaitAtGate(go)) return __LINE__;
  int base = OpenDescriptorCount();
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < THREADS) {
      }
      pid_t tid = gettid();
      for (int i = 0; i < MESSAGES; ++i) {
        // Alternate the two connecting calls; the first ones race to connect.
        if (i % 2 == 0) {
          char text[64];
          snprintf(text, sizeof text, "%d %d %d %d", getpid(), tid, process * 100 + t, i);
          if (!VrnWriteString(text)) failures.fetch_add(1);
        } else {
          VrnWriteTrace("%d %d %d %d", getpid(), tid, process * 100 + t, i);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  CHILD_CHECK(failures.load() == 0);
  // The racing connects kept exactly one handle (and one region).
  CHILD_CHECK(OpenDescriptorCount() == base + ConnectionDescriptors());
  return 0;
}

TEST(ClientThreads, EightThreadsInFourProcesses) {
  BeginCase("threads");
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver));
  StartGate go;
  ASSERT_TRUE(MakeStartGate(&go));
  std::vector<Child> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(ForkChild([p, &go] { return SendFromThreads(p, &go); }));
  }
  OpenGate(&go);
  for (Child& c : children) EXPECT_EQ(WaitChild(&c), 0);

  std::vector<Received> got = StopReceiver(&receiver);
  ASSERT_EQ(got.size(), static_cast<size_t>(PROCESSES * THREADS * MESSAGES));
  std::map<int, int> nextOfSender;  // sender number -> next expected message
  std::map<int, std::pair<pid_t, uint32_t>> idsOfSender;
  std::set<pid_t> pids;
  for (const Received& e : got) {
    ASSERT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE));
    int pid = 0, tid = 0, sender = 0, seq = 0;
    ASSERT_EQ(sscanf(e.text.c_str(), "%d %d %d %d", &pid, &tid, &sender, &seq), 4) << e.text;
    EXPECT_EQ(e.pid, pid);
    EXPECT_EQ(e.tid, static_cast<uint32_t>(tid));
    EXPECT_EQ(seq, nextOfSender[sender]) << "sender " << sender;
    nextOfSender[sender] = seq + 1;
    auto ids = std::make_pair(static_cast<pid_t>(pid), static_cast<uint32_t>(tid));
    auto [it, fresh] = idsOfSender.emplace(sender, ids);
    EXPECT_TRUE(fresh || it->second == ids);
    pids.insert(e.pid);
  }
  EXPECT_EQ(nextOfSender.size(), static_cast<size_t>(PROCESSES * THREADS));
  for (const auto& [sender, next] : nextOfSender) EXPECT_EQ(next, MESSAGES) << sender;
  EXPECT_EQ(pids.size(), static_cast<size_t>(PROCESSES));
}

// Connections dropped and made again while other threads send on them: no
// handle is closed under a sender or lost, and every send that reported TRUE
// arrived.
TEST(ClientThreads, StopWhileOthersSend) {
  BeginCase("stop-while-sending");
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver));
  std::atomic<long> queued{0};
  int rc = RunInChild([&queued] {
    int base = OpenDescriptorCount();
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          if (VrnWriteString("busy")) queued.fetch_add(1);
        }
      });
    }
    std::thread stopper([&] {
      while (!done.load()) {
        VrnStopProcess();
        usleep(200);
      }
    });
    for (std::thread& th : threads) th.join();
    done.store(true);
    stopper.join();
    VrnStopProcess();
    CHILD_CHECK(OpenDescriptorCount() == base + RegionDescriptors());
    // Report the count through a file: the child's memory is its own.
    FILE* f = fopen(TestPath("queued").c_str(), "w");
    CHILD_CHECK(f != nullptr);
    fprintf(f, "%ld\n", queued.load());
    fclose(f);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  std::vector<std::string> lines = ReadLines(TestPath("queued"));
  ASSERT_EQ(lines.size(), 1u);
  long traces = 0;
  for (const Received& e : StopReceiver(&receiver)) {
    ASSERT_EQ(e.length, static_cast<uint32_t>(VRN_REQUEST_SIZE));
    if (e.code == RQ_TRACE) {
      EXPECT_EQ(e.text, "busy");
      ++traces;
    } else {
      EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_STOP_PROCESS));
    }
  }
  EXPECT_EQ(traces, std::stol(lines[0]));
  EXPECT_GT(traces, 0);
}

}  // namespace
