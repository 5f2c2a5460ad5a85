// Many threads in many processes sending at once, none of them connected at
// the start: every element arrives once, in each thread's order, with the
// right process and thread id, and each process ends up with one queue handle.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

constexpr int PROCESSES = 4;
constexpr int THREADS = 8;
constexpr int MESSAGES = 400;

int SendFromThreads(int process, const std::string& go) {
  if (!WaitForFile(go, 20000)) return __LINE__;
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
  // The racing connects kept exactly one handle.
  CHILD_CHECK(OpenDescriptorCount() == base + 1);
  return 0;
}

TEST(ClientThreads, EightThreadsInFourProcesses) {
  BeginCase("threads");
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver, "receiver"));
  std::string go = TestPath("go");
  std::vector<Child> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(ForkChild([p, go] { return SendFromThreads(p, go); }));
  }
  FILE* f = fopen(go.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  for (Child& c : children) EXPECT_EQ(WaitChild(&c), 0);

  std::vector<Element> got = StopReceiver(&receiver);
  ASSERT_EQ(got.size(), static_cast<size_t>(PROCESSES * THREADS * MESSAGES));
  std::map<int, int> nextOfSender;  // sender number -> next expected message
  std::map<int, std::pair<pid_t, uint32_t>> idsOfSender;
  std::set<pid_t> pids;
  for (const Element& e : got) {
    ASSERT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE));
    int pid = 0, tid = 0, sender = 0, seq = 0;
    ASSERT_EQ(sscanf(e.Text().c_str(), "%d %d %d %d", &pid, &tid, &sender, &seq), 4) << e.Text();
    EXPECT_EQ(e.pid, pid);
    EXPECT_EQ(e.Record().tid, static_cast<uint32_t>(tid));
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

}  // namespace
