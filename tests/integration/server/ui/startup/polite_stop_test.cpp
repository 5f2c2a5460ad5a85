// A stop that loses nothing, with the real server and real clients: SIGTERM,
// SIGINT, SIGHUP and a stop through the queue during an 8-thread flood write
// every line whose send was taken, also those the queue took behind the stop
// element, and no other, and the server ends with code 0; a drain cut short
// (a second signal, or its time limit) ends the server at once with code 7
// and names the lines it did not write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "queue.h"
#include "server_ready.h"
#include "test_files.h"
#include "vrn_protocol.h"

namespace {

constexpr int THREADS = 8;
const char* const FOOTER = "=== end of trace file ===";

std::string Env(const char* name) { return EnvOr(name, ""); }
std::string Home() { return Env("VRN_SERV"); }
std::string TestDir() { return Env("VRN_TEST_DIR"); }
std::string Tests() { return TestDir() + "/../../tests/"; }

// The lines numbered n that thread i had taken, per thread.
using Taken = std::map<int, std::vector<long>>;

Taken ReadTaken(const std::string& path) {
  Taken taken;
  std::istringstream in(ReadFile(path));
  int i;
  long n;
  while (in >> i >> n) taken[i].push_back(n);
  return taken;
}

// The numbers of the flood's lines ("PID:i:n") in a trace file, in the
// file's order; the registry's lines and the library's report of lost lines
// are not the flood's.
std::vector<long> LinesOf(const std::string& path) {
  std::vector<long> lines;
  for (const std::string& line : ReadLines(path)) {
    const size_t at = line.find("] > ");
    if (at == std::string::npos) continue;
    unsigned pid = 0, thread = 0;
    long n = 0;
    char end = 0;
    if (std::sscanf(line.c_str() + at + 4, "%u:%u:%ld%c", &pid, &thread, &n, &end) == 3) lines.push_back(n);
  }
  return lines;
}

// Reads lines of `fd` until one equals `word`; false after 60 s or at its end.
bool WaitForLine(int fd, const std::string& word) {
  std::string got;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c != '\n') {
      got += c;
      continue;
    }
    if (got == word) return true;
    got.clear();
  }
}

// The server, started by hand, its standard error in a file.
struct Server {
  pid_t pid = -1;
  std::string log;
};

Server StartServer() {
  Server s;
  s.log = TestDir() + "/server.err";
  s.pid = StartChild({"sh", "-c", "exec \"$0\" -E 2>\"$1\"", Env("VRN_BIN_DIR") + "/vrnserv", s.log});
  return s;
}

struct Flood {
  pid_t pid = -1;
  int out = -1;
  std::string files, stop, result;
};

Flood StartFlood(const std::string& tag, long max = -1, const std::string& go = "") {
  Flood f;
  f.files = TestDir() + "/" + tag + ".trc";
  f.stop = TestDir() + "/" + tag + ".stop";
  f.result = TestDir() + "/" + tag + ".taken";
  std::vector<std::string> argv = {Tests() + "stop_flood_client", std::to_string(THREADS), f.files, f.stop,
                                   f.result};
  if (max >= 0) argv.push_back(std::to_string(max));
  if (max >= 0 && !go.empty()) argv.push_back(go);
  f.pid = StartChild(argv, {}, {}, &f.out);
  return f;
}

// Ends the flood and returns what its sends had taken.
Taken EndFlood(Flood* f) {
  WriteFile(f->stop, "");
  EXPECT_EQ(WaitChildExit(f->pid, 60), 0);
  close(f->out);
  return ReadTaken(f->result);
}

size_t FloodLinesWritten(const Flood& f) {
  size_t n = 0;
  for (int i = 0; i < THREADS; ++i) n += LinesOf(f.files + "." + std::to_string(i)).size();
  return n;
}

// Whether the queue takes an element now (a stop closes its intake at once).
bool QueueTakes() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  const bool took = QueueWrite(&q, RQ_DUMP_CLOSE, nullptr, 0) == QUEUE_OK;
  QueueClose(&q);
  return took;
}

// Registers a thread of this process and has the server run the command
// file for it, through raw records on the queue.
bool RunCommandFile() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  TraceRequest r{};
  r.tid = static_cast<uint32_t>(syscall(SYS_gettid));
  std::strcpy(r.text, "Runner");
  bool ok = QueueWrite(&q, RQ_REGISTER, &r, sizeof r) == QUEUE_OK;
  std::strcpy(r.text, "wait");
  ok = ok && QueueWrite(&q, RQ_REGISTER_RUN, &r, sizeof r) == QUEUE_OK;
  QueueClose(&q);
  return ok;
}

class PoliteStop : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    std::remove((Home() + "VRNSERV.INI").c_str());
    WriteFile(Home() + "footer.ftr", std::string(FOOTER) + "\n");
  }
};

TEST_F(PoliteStop, EveryTakenLineIsWrittenAndTheServerEndsWithZero) {
  struct Case {
    const char* name;
    int signal;  // 0: RQ_STOP_SERVER through the queue, while the flood goes on
    // A new server follows: the senders refused by the closing one take
    // their lines there, as after a server that has gone.
    bool next;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, false},
                        {"SIGINT", SIGINT, false},
                        {"SIGHUP", SIGHUP, true},
                        {"stop element", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server = StartServer();
    ASSERT_TRUE(WaitFor(ServerReady));
    Flood flood = StartFlood(std::string("flood-") + c.name);
    ASSERT_TRUE(WaitForLine(flood.out, "ready"));
    // Well into the flood before the stop.
    ASSERT_TRUE(WaitFor([&] { return FloodLinesWritten(flood) >= 2000; }));
    if (c.signal != 0) {
      ASSERT_EQ(kill(server.pid, c.signal), 0);
    } else {
      ASSERT_EQ(RunChild({"vrnctl", "stop"}).exitCode, 0);
    }
    EXPECT_EQ(WaitChildExit(server.pid, 60), 0) << ReadFile(server.log);
    if (c.next) {
      const size_t before = FloodLinesWritten(flood);
      server = StartServer();
      ASSERT_TRUE(WaitFor([&] { return FloodLinesWritten(flood) >= before + 2000; }));
      ASSERT_EQ(kill(server.pid, SIGTERM), 0);
      EXPECT_EQ(WaitChildExit(server.pid, 60), 0) << ReadFile(server.log);
    }
    const Taken taken = EndFlood(&flood);
    size_t total = 0;
    for (int i = 0; i < THREADS; ++i) {
      const std::string file = flood.files + "." + std::to_string(i);
      const auto it = taken.find(i);
      ASSERT_NE(it, taken.end()) << i;
      // The file holds exactly the lines whose send was taken, in order.
      EXPECT_TRUE(LinesOf(file) == it->second) << file << ": " << LinesOf(file).size() << " lines, "
                                               << it->second.size() << " taken";
      EXPECT_EQ(ReadLines(file).back(), FOOTER) << file;
      total += it->second.size();
    }
    EXPECT_GE(total, 2000u);
    EXPECT_EQ(ReadFile(server.log).find("cut short"), std::string::npos);
  }
}

// A drain that cannot end (the command file holds the dispatcher): a second
// signal ends the server at once, and so does the time limit; both name the
// lines that were taken and not written, which are all the flood's.
TEST_F(PoliteStop, ADrainCutShortEndsWithSevenAndNamesWhatItDidNotWrite) {
  WriteFile(Home() + "regtest.cmd", "touch \"" + TestDir() + "/running\"\nwhile :; do sleep 1; done\n");
  struct Case {
    const char* name;
    bool secondSignal;
    const char* why;
  };
  const Case cases[] = {{"second signal", true, "a second signal came"},
                        {"time limit", false, "it took longer than 10 seconds"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((TestDir() + "/running").c_str());
    Server server = StartServer();
    ASSERT_TRUE(WaitFor(ServerReady));
    // The flood's threads register (and its process hands over its shared
    // memory) before the command file holds the dispatcher, and send once it
    // does.
    const std::string tag = std::string("held-") + (c.secondSignal ? "signal" : "limit");
    const std::string go = TestDir() + "/" + tag + ".go";
    Flood flood = StartFlood(tag, 500, go);
    ASSERT_TRUE(WaitForLine(flood.out, "registered"));
    ASSERT_TRUE(RunCommandFile());
    ASSERT_TRUE(WaitFor([&] { return access((TestDir() + "/running").c_str(), F_OK) == 0; }));
    WriteFile(go, "");
    ASSERT_TRUE(WaitForLine(flood.out, "done"));
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    if (c.secondSignal) {
      // Two signals at once would be one: the second comes once the first
      // has closed the intake.
      ASSERT_TRUE(WaitFor([] { return !QueueTakes(); }));
      ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    }
    EXPECT_EQ(WaitChildExit(server.pid, 60), 7);
    const Taken taken = EndFlood(&flood);
    size_t total = 0;
    for (const auto& [i, lines] : taken) total += lines.size();
    EXPECT_EQ(total, static_cast<size_t>(THREADS) * 500);
    EXPECT_NE(ReadFile(server.log).find("vrnserv: the stop was cut short (" + std::string(c.why) + "): " +
                                        std::to_string(total) +
                                        " accepted trace lines were not written (exit code 7)\n"),
              std::string::npos)
        << ReadFile(server.log);
    // Through shared memory the lines wait there for a next server, and the
    // log says so.
    const char* transport = getenv("VRN_TRANSPORT");
    if (transport == nullptr || strcmp(transport, "socket") != 0) {
      EXPECT_NE(ReadFile(server.log).find("vrnserv: " + std::to_string(total) +
                                          " of them wait in their processes' shared memory for the next server\n"),
                std::string::npos)
          << ReadFile(server.log);
    }
  }
}

}  // namespace
