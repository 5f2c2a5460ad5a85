// The shared-memory transport against the real server, where it differs
// from the queue: a server killed in a flood loses no line of a call that
// succeeded (a new one takes the regions over, at most one batch is written
// twice), also when the process ends before the new one comes, or the
// lines it leaves are counted; a writer killed in the middle of a record costs that record alone,
// said once; a stopped writer holds nobody up; a forked child writes into a
// region of its own; and the regions the server must not take (another
// user's, one in another process's name, a damaged one) are refused, the
// client staying on the queue.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "client_harness.h"
#include "queue.h"
#include "vrn.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v != nullptr ? atoi(v) : fallback;
}

class Region : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    home = TestPath("home/");
    mkdir(home.c_str(), 0700);
    setenv("VRN_SERV", home.c_str(), 1);
    log = TestPath("server.log");
    server = StartServerProcess(log);
    ASSERT_GT(server, 0);
    ASSERT_EQ(RunInChild([] { return VrnRegisterProcess("switch") && VrnDumpOnOff("TRUE") ? 0 : 1; }), 0);
  }
  void TearDown() override { StopServerProcess(server); }

  std::string Global() const { return home + "vrn_trc.trc"; }
  bool Has(const std::string& file, const std::string& message) const {
    return ReadFile(file).find("> " + message + "\n") != std::string::npos;
  }
  bool AwaitLine(const std::string& file, const std::string& message, int seconds = 60) const {
    return WaitFor([&] { return Has(file, message); }, seconds);
  }
  // A counter of `vrnctl status`, -1 when it is not there.
  long long Counter(const std::string& name) const {
    const ChildResult r = RunChild({"vrnctl", "status"});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(name);
      if (at != std::string::npos) return atoll(line.c_str() + at + name.size());
    }
    return -1;
  }

  std::string home, log;
  pid_t server = -1;
};

// The numbers of `name`'s lines in `file`, in the order written.
std::vector<int> Numbers(const std::string& file, const std::string& name) {
  std::vector<int> out;
  for (const std::string& m : MessagesOf(file)) {
    if (m.rfind(name + " ", 0) == 0) out.push_back(atoi(m.c_str() + name.size() + 1));
  }
  return out;
}

// `got` holds every number of `wanted` in order, once, but for one stretch
// written twice where the server was killed: the stretch's length, or -1.
int DoubledStretch(const std::vector<int>& got, const std::set<int>& wanted) {
  std::vector<int> once;
  int doubled = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (!once.empty() && got[i] <= once.back()) {
      if (doubled != 0) return -1;  // a second stretch
      // From here the numbers repeat the end of what came before.
      const auto from = std::find(once.begin(), once.end(), got[i]);
      if (from == once.end()) return -1;
      doubled = static_cast<int>(once.end() - from);
      for (int k = 0; k < doubled; ++k) {
        if (i + k >= got.size() || got[i + k] != *(from + k)) return -1;
      }
      i += doubled - 1;
      continue;
    }
    once.push_back(got[i]);
  }
  const std::set<int> seen(once.begin(), once.end());
  for (int n : wanted) {
    if (!seen.count(n)) return -1;
  }
  return doubled;
}

// SIGKILL of the server in a flood of eight threads in four processes, and a
// new server started at once: every line whose call returned TRUE is in its
// thread's file (the new server reopens it for append, after a form-feed
// line), in order, and at most one batch of the dead server
// (DISPATCH_BATCH, 256 lines) is written twice.
TEST_F(Region, KilledServerLosesNoLineOfASuccessfulCall) {
  constexpr int PROCESSES = 4;
  constexpr int THREADS = 2;
  const int lines = EnvInt("VRN_FLOOD_LINES", 20000);
  // The flood goes on until the new server runs, and some way past it: the
  // library reconnects at a send.
  const std::string restarted = TestPath("restarted");
  std::vector<Child> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(ForkChild([p, lines, restarted] {
      std::vector<std::thread> threads;
      std::atomic<int> setup{0};
      for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([p, t, lines, restarted, &setup] {
          const std::string me = "p" + std::to_string(p) + "t" + std::to_string(t);
          // A request may meet a full queue for its 2 s on a loaded machine
          // (before the region is taken, and under a sanitizer): the set-up
          // is not what this test is about, so it asks again.
          bool ready = false;
          for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
            ready = VrnRegisterProcess(me.c_str()) == TRUE;
          }
          bool opened = false;
          for (int attempt = 0; attempt < 5 && ready && !opened; ++attempt) {
            opened = VrnOpenTrace((me + ".trc").c_str(), FALSE) == TRUE;
          }
          if (!ready || !opened) ++setup;
          std::string failed;
          int last = lines;
          for (int i = 0; i < last; ++i) {
            if (VrnWriteString((me + " " + std::to_string(i)).c_str()) != TRUE) failed += std::to_string(i) + "\n";
            if (i + 1 == last && access(restarted.c_str(), F_OK) != 0) last += lines / 10;
          }
          WriteFile(TestPath(me + ".failed"), failed);
          WriteFile(TestPath(me + ".sent"), std::to_string(last) + "\n");
        });
      }
      for (std::thread& th : threads) th.join();
      return setup.load();
    }));
  }
  // Killed once the flood is well under way, and replaced at once.
  ASSERT_TRUE(WaitFor([&] { return Numbers(home + "p0t0.trc", "p0t0").size() > static_cast<size_t>(lines / 4); }));
  ASSERT_EQ(kill(server, SIGKILL), 0);
  waitpid(server, nullptr, 0);
  server = StartServerProcess(log);
  ASSERT_GT(server, 0);
  WriteFile(restarted, "");
  for (Child& c : children) ASSERT_EQ(WaitChild(&c), 0);

  int doubledInAll = 0;
  int reopened = 0;
  for (int p = 0; p < PROCESSES; ++p) {
    for (int t = 0; t < THREADS; ++t) {
      const std::string me = "p" + std::to_string(p) + "t" + std::to_string(t);
      SCOPED_TRACE(me);
      std::set<int> wanted;
      const int sent = atoi(ReadFile(TestPath(me + ".sent")).c_str());
      for (int i = 0; i < sent; ++i) wanted.insert(i);
      for (const std::string& f : ReadLines(TestPath(me + ".failed"))) wanted.erase(atoi(f.c_str()));
      ASSERT_FALSE(wanted.empty());
      ASSERT_TRUE(AwaitLine(home + me + ".trc", me + " " + std::to_string(*wanted.rbegin())));
      const int doubled = DoubledStretch(Numbers(home + me + ".trc", me), wanted);
      ASSERT_GE(doubled, 0) << "a line missing, out of order or doubled twice";
      doubledInAll += doubled;
      // A file the dead server had opened is reopened after a form-feed line;
      // one whose opening it had not written yet is opened by the new one.
      reopened += ReadFile(home + me + ".trc").find("\f\n") != std::string::npos;
    }
  }
  EXPECT_LE(doubledInAll, 256) << "one batch at most";
  EXPECT_GT(reopened, 0) << "killed in the middle of the flood";
}

// A writer killed between the start and the publish of a record (the test
// seam stops it there): the server goes on, the one record is counted and
// said in one line, and the other sender loses nothing.
TEST_F(Region, WriterKilledInTheMiddleOfARecordCostsThatRecord) {
  const std::string stalled = TestPath("stalled");
  const std::string go = TestPath("go");
  Child other = ForkChild([go] {
    CHILD_CHECK(VrnRegisterProcess("other") == TRUE);
    for (int i = 0; i < 200; ++i) CHILD_CHECK(VrnWriteString(("other " + std::to_string(i)).c_str()) == TRUE);
    CHILD_CHECK(WaitForFile(go, 60000));
    for (int i = 200; i < 400; ++i) CHILD_CHECK(VrnWriteString(("other " + std::to_string(i)).c_str()) == TRUE);
    return 0;
  });
  // Its registration is record 1, "writer 0" record 2: it stops in "writer 5".
  Child writer = ForkChild([stalled] {
    setenv("VRN_TEST_REGION_STALL", ("7:" + stalled).c_str(), 1);
    CHILD_CHECK(VrnRegisterProcess("writer") == TRUE);
    for (int i = 0; i < 10; ++i) VrnWriteString(("writer " + std::to_string(i)).c_str());
    return 0;
  });
  ASSERT_TRUE(WaitForFile(stalled, 60000));
  const pid_t writerPid = writer.pid;
  ASSERT_EQ(kill(writerPid, SIGKILL), 0);
  EXPECT_EQ(WaitChild(&writer), 1000 + SIGKILL);
  WriteFile(go, "");
  EXPECT_EQ(WaitChild(&other), 0);
  const std::string said =
      "1 line of process " + std::to_string(writerPid) + " was lost: it ended while writing";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(Global()).find(said) != std::string::npos; }, 60));
  ASSERT_TRUE(AwaitLine(Global(), "other 399"));

  int told = 0;
  for (const std::string& line : ReadLines(Global())) told += line == said;
  EXPECT_EQ(told, 1);
  std::vector<int> expected = {0, 1, 2, 3, 4};
  EXPECT_EQ(Numbers(Global(), "writer"), expected);
  std::vector<int> all(400);
  for (int i = 0; i < 400; ++i) all[i] = i;
  EXPECT_EQ(Numbers(Global(), "other"), all);
  EXPECT_EQ(Counter("lines of writers that ended while writing"), 1);
}

// A writer stopped with SIGSTOP for 3 seconds, at any point of its calls,
// while two others send: theirs are written meanwhile (nothing waits for
// the stopped one), and once it goes on, nothing of anybody is lost.
TEST_F(Region, StoppedWriterLosesNothingAndHoldsNobodyUp) {
  constexpr int LINES = 3000;
  auto sender = [](const std::string& name, int lines) {
    return ForkChild([name, lines] {
      CHILD_CHECK(VrnRegisterProcess(name.c_str()) == TRUE);
      CHILD_CHECK(VrnOpenTrace((name + ".trc").c_str(), FALSE) == TRUE);
      for (int i = 0; i < lines; ++i) {
        CHILD_CHECK(VrnWriteString((name + " " + std::to_string(i)).c_str()) == TRUE);
        // A steady sender's pace, which its region absorbs.
        if (i % 100 == 99) usleep(1000);
      }
      return 0;
    });
  };
  Child stopped = sender("stopped", 2 * LINES);
  ASSERT_TRUE(WaitFor([&] { return Numbers(home + "stopped.trc", "stopped").size() >= 200; }));
  ASSERT_EQ(kill(stopped.pid, SIGSTOP), 0);
  timespec since{};
  clock_gettime(CLOCK_MONOTONIC, &since);
  Child a = sender("a", LINES);
  Child b = sender("b", LINES);
  EXPECT_EQ(WaitChild(&a), 0);
  EXPECT_EQ(WaitChild(&b), 0);
  EXPECT_TRUE(AwaitLine(home + "a.trc", "a " + std::to_string(LINES - 1)));
  EXPECT_TRUE(AwaitLine(home + "b.trc", "b " + std::to_string(LINES - 1)));
  // The rest of the three seconds: the length of the stop is the case.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long leftUs = 3000000 - ((now.tv_sec - since.tv_sec) * 1000000 + (now.tv_nsec - since.tv_nsec) / 1000);
  if (leftUs > 0) usleep(static_cast<useconds_t>(leftUs));
  ASSERT_EQ(kill(stopped.pid, SIGCONT), 0);
  EXPECT_EQ(WaitChild(&stopped), 0);
  ASSERT_TRUE(AwaitLine(home + "stopped.trc", "stopped " + std::to_string(2 * LINES - 1)));
  for (const auto& [name, lines] : std::vector<std::pair<std::string, int>>{{"stopped", 2 * LINES}, {"a", LINES}, {"b", LINES}}) {
    std::vector<int> all(lines);
    for (int i = 0; i < lines; ++i) all[i] = i;
    EXPECT_EQ(Numbers(home + name + ".trc", name), all) << name;
  }
  EXPECT_EQ(ReadFile(Global()).find("was lost"), std::string::npos);
}

// A forked child has no region until its first request, when it hands over
// one of its own: its lines carry its own pid, its parent's theirs.
TEST_F(Region, ForkedChildWritesIntoARegionOfItsOwn) {
  const int rc = RunInChild([] {
    CHILD_CHECK(VrnRegisterProcess("parent") == TRUE);
    CHILD_CHECK(VrnWriteString("parent 0") == TRUE);
    const int child = RunInChild([] {
      for (int i = 0; i < 5; ++i) CHILD_CHECK(VrnWriteString(("child " + std::to_string(i)).c_str()) == TRUE);
      return 0;
    });
    CHILD_CHECK(child == 0);
    CHILD_CHECK(VrnWriteString("parent 1") == TRUE);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(AwaitLine(Global(), "parent 1"));
  std::map<std::string, std::set<pid_t>> pids;
  for (const std::string& line : ReadLines(Global())) {
    const std::string m = MessageOf(line);
    if (m.rfind("parent ", 0) == 0 || m.rfind("child ", 0) == 0) pids[m.substr(0, m.find(' '))].insert(PidOf(line));
  }
  ASSERT_EQ(pids["parent"].size(), 1u);
  ASSERT_EQ(pids["child"].size(), 1u);
  EXPECT_NE(*pids["parent"].begin(), *pids["child"].begin());
  EXPECT_EQ(Numbers(Global(), "child"), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ReadFile(log).find("refused"), std::string::npos) << ReadFile(log);
}

// A damaged header (the library's test seam spoils it before the offer) is
// refused with a line in the server's log that says why; the client sends
// on the queue instead and loses nothing.
TEST_F(Region, ADamagedHeaderIsRefusedAndTheClientStaysOnTheQueue) {
  struct Case {
    const char* damage;
    const char* why;
  };
  for (const Case& c : {Case{"version", "the header's version is not this server's"},
                        Case{"indices", "a lane's positions in the header are impossible"}}) {
    SCOPED_TRACE(c.damage);
    const std::string name = std::string("damaged-") + c.damage;
    Child client = ForkChild([c, name] {
      setenv("VRN_TEST_REGION_DAMAGE", c.damage, 1);
      const int base = OpenDescriptorCount();
      CHILD_CHECK(VrnRegisterProcess(name.c_str()) == TRUE);
      for (int i = 0; i < 50; ++i) CHILD_CHECK(VrnWriteString((name + " " + std::to_string(i)).c_str()) == TRUE);
      // The region made for the offer stays with the process: the queue's
      // handle, its memfd and eventfd, and no server's pidfd.
      CHILD_CHECK(OpenDescriptorCount() == base + 3);
      return 0;
    });
    const pid_t pid = client.pid;
    ASSERT_EQ(WaitChild(&client), 0);
    ASSERT_TRUE(AwaitLine(Global(), name + " 49"));
    std::vector<int> all(50);
    for (int i = 0; i < 50; ++i) all[i] = i;
    EXPECT_EQ(Numbers(Global(), name), all);
    const std::string refused = "the shared memory of process " + std::to_string(pid) +
                                " is refused: " + c.why + "; it sends on the queue";
    EXPECT_NE(ReadFile(log).find(refused), std::string::npos) << ReadFile(log);
  }
}

// A region of another user never reaches the server (the queue drops the
// element, and another user cannot look at a process's descriptors, so it
// can neither read nor write a region); a region handed over in another
// process's name (root may forge the pid the kernel passes on) is refused.
TEST_F(Region, AnotherUsersRegionAndAForgedPidAreRefused) {
  QueueClient q;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &q), QUEUE_OK);
  ASSERT_EQ(fcntl(q.fd, F_SETFD, 0), 0);  // inherited by the probe
  const std::string probe = getenv("VRN_REGION_PROBE");
  const std::string fd = std::to_string(q.fd);
  const long long foreignBefore = Counter("elements of other users");

  // A client of this user that holds a region, for the other user to look at.
  const std::string connected = TestPath("connected");
  const std::string done = TestPath("done");
  Child holder = ForkChild([connected, done] {
    CHILD_CHECK(VrnWriteString("held") == TRUE);
    WriteFile(connected, "");
    CHILD_CHECK(WaitForFile(done, 60000));
    return 0;
  });
  ASSERT_TRUE(WaitForFile(connected, 60000));
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  auto run = [&](std::vector<std::string> args, bool nobody) {
    std::vector<std::string> argv = nobody ? asNobody : std::vector<std::string>{};
    argv.push_back(probe);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunChild(argv, "/");
  };
  ChildResult looked = run({"look", std::to_string(holder.pid)}, true);
  EXPECT_EQ(looked.out, "denied\n") << looked.err;
  ChildResult foreign = run({fd, "offer"}, true);
  EXPECT_EQ(foreign.out, "answer 3 refusal 0\n") << "no answer: " << foreign.err;
  EXPECT_EQ(Counter("elements of other users"), foreignBefore + 1);

  ChildResult forged = run({fd, "forged", std::to_string(holder.pid)}, false);
  EXPECT_EQ(forged.out, "answer 2 refusal " + std::to_string(VRN_REFUSED_OWNER) + "\n") << forged.err;
  EXPECT_NE(ReadFile(log).find("does not hold the region (forged process id?)"), std::string::npos)
      << ReadFile(log);
  WriteFile(done, "");
  EXPECT_EQ(WaitChild(&holder), 0);
  QueueClose(&q);
}

// A process that ends while no server reads its region (its server was
// killed, no new one came yet), by VrnStopProcess, by returning from main,
// or returning while a thread still sends: when a server runs at its end,
// the region goes to it and every line whose call returned TRUE is in its
// file (at most one batch twice); when none comes within the end's wait,
// one line on standard error counts the lines that will not be written.
TEST_F(Region, AProcessThatEndsWithoutItsServerHandsItsLinesOnOrCountsThem) {
  constexpr int BEFORE = 2000;
  constexpr int AFTER = 3000;  // they fit the orphaned region
  constexpr int TOTAL = BEFORE + AFTER;
  struct Case {
    const char* mode;
    bool serverBack;
  };
  const std::string sender = getenv("VRN_END_SENDER");
  // A server that has taken one region already: its first offer can take
  // longer than a client waits for the answer on a loaded machine.
  auto startWarmServer = [&] {
    const pid_t pid = StartServerProcess(log);
    if (pid > 0) RunInChild([] { return VrnWriteString("warm") == TRUE ? 0 : 1; });
    return pid;
  };
  for (const Case& c : {Case{"exit", true}, Case{"stop", true}, Case{"exit-thread", true},
                        Case{"exit", false}, Case{"stop", false}}) {
    const std::string name = std::string(c.mode) + (c.serverBack ? "-back" : "-none");
    SCOPED_TRACE(name);
    auto at = [&](const char* step) { return TestPath(name + "." + step); };
    const pid_t pid = StartChild({sender, TestDir(), name, c.mode, std::to_string(BEFORE), std::to_string(AFTER)});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(at("half"), 60000));
    ASSERT_EQ(ReadFile(at("half")), "region") << "the server did not answer the offer in time";
    ASSERT_EQ(kill(server, SIGKILL), 0);
    waitpid(server, nullptr, 0);
    server = -1;
    WriteFile(at("killed"), "");
    ASSERT_TRUE(WaitForFile(at("sent"), 60000));
    EXPECT_EQ(ReadFile(at("sent")), "0\n") << "a send failed";
    if (c.serverBack) server = startWarmServer();
    WriteFile(at("end"), "");
    EXPECT_EQ(WaitChildExit(pid), 0) << ReadFile(at("err"));
    if (!c.serverBack) server = startWarmServer();  // for the next case
    ASSERT_GT(server, 0);

    const std::string file = home + name + ".trc";
    const std::string err = ReadFile(at("err"));
    std::set<int> wanted;
    for (int i = 0; i < TOTAL; ++i) wanted.insert(i);
    if (c.serverBack) {
      EXPECT_EQ(err, "");
      ASSERT_TRUE(AwaitLine(file, name + " " + std::to_string(TOTAL - 1)));
      const int doubled = DoubledStretch(Numbers(file, name), wanted);
      EXPECT_GE(doubled, 0) << "a line missing, out of order or doubled twice";
      EXPECT_LE(doubled, 256) << "one batch at most";
      continue;
    }
    // The dead server wrote some lines; the count names the others, and at
    // most one batch that it wrote without marking it written.
    const std::string said = " of process " + std::to_string(pid) + " are not written: the trace server ended";
    ASSERT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.rfind("vrn: ", 0), 0u) << err;
    const long long counted = atoll(err.c_str() + 5);
    const std::vector<int> got = Numbers(file, name);
    const long long missing = TOTAL - static_cast<long long>(std::set<int>(got.begin(), got.end()).size());
    EXPECT_GE(missing, AFTER);
    EXPECT_GE(counted, missing);
    EXPECT_LE(counted, missing + 256);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// As a new user would meet it: kill -9 of the server while `seq 1 N |
// vrnctl trace --file x.trc` runs, then at once a second `vrnctl trace`,
// whose VrnInitProcess starts a new server that the first one's library
// reconnects to. x.trc holds every number, in order, but for at most one
// stretch written twice at the restart, and but for exactly the numbers a
// report of lost lines counts (none, with a server back that soon).
TEST_F(Region, TraceOfAKilledServerGoesOnInTheNextServer) {
  ASSERT_TRUE(AdoptDescendants());  // the next server, started detached, is reaped here
  const int lines = EnvInt("VRN_TRACE_LINES", 1000000);
  const std::string file = TestPath("x.trc");
  const pid_t first = StartChild(
      {"sh", "-c", "seq 1 " + std::to_string(lines) + " | vrnctl trace --file '" + file + "'"});
  ASSERT_GT(first, 0);
  struct stat st {};
  ASSERT_TRUE(WaitFor([&] { return stat(file.c_str(), &st) == 0 && st.st_size > lines; }));
  ASSERT_EQ(kill(server, SIGKILL), 0);
  waitpid(server, nullptr, 0);
  const ChildResult second = RunChild({"vrnctl", "trace", "second"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(WaitChildExit(first), 0);
  server = ServerPid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(WaitFor([&] { return Has(file, std::to_string(lines)); }, 120));

  std::vector<int> got;
  long long lost = 0;
  for (const std::string& m : MessagesOf(file)) {
    if (!m.empty() && m.find_first_not_of("0123456789") == std::string::npos) {
      got.push_back(atoi(m.c_str()));
    } else if (ReportedLostLines(m) >= 0) {
      lost += ReportedLostLines(m);
    }
  }
  std::set<int> wanted;
  for (int i = 1; i <= lines; ++i) wanted.insert(i);
  // The numbers a report counts are those missing.
  const std::set<int> seen(got.begin(), got.end());
  EXPECT_EQ(static_cast<long long>(wanted.size() - seen.size()), lost);
  for (int n : std::vector<int>(wanted.begin(), wanted.end())) {
    if (!seen.count(n)) wanted.erase(n);
  }
  const int doubled = DoubledStretch(got, wanted);
  EXPECT_GE(doubled, 0) << "out of order, or doubled more than once";
  EXPECT_LE(doubled, 256);
  EXPECT_NE(ReadFile(file).find("\f\n"), std::string::npos) << "the restart's form feed";
}

}  // namespace
