// vrnserv forwarding to a real rsyslogd: real traced processes, a server
// killed and started again, settings that cannot be used, a full spool said
// in the global trace file, and the README's relay with two servers.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "forward_server.h"
#include "scratch_dir.h"
#include "syslog_relay.h"
#include "test_files.h"

namespace {

// The sanitizer build sends fewer lines (VRN_FORWARD_LINES).
long Lines(long normal) {
  const char* env = getenv("VRN_FORWARD_LINES");
  return env != nullptr ? std::min(normal, atol(env)) : normal;
}

std::string ForwardSection(const std::string& target, const std::string& more = "") {
  return "[VARNEL FORWARD]\nTARGET=" + target + "\n" + more;
}

// The relay's trace lines of sender `name`, by run: their seqs and line numbers.
struct SenderLines {
  std::vector<long> numbers;  // "NAME line N", in the order they arrived
  std::set<std::string> pids, tids, runs;
};
SenderLines LinesOf(const std::vector<RelayLine>& lines, const std::string& name) {
  SenderLines s;
  const std::string prefix = name + " line ";
  for (const RelayLine& l : lines) {
    if (l.msgid != "trace") continue;
    const size_t at = l.parsed.msg.find(prefix);
    if (at == std::string::npos) continue;
    s.numbers.push_back(atol(l.parsed.msg.c_str() + at + prefix.size()));
    s.pids.insert(l.procid);
    s.tids.insert(l.parsed.params.at("tid"));
    s.runs.insert(l.parsed.params.at("run"));
    EXPECT_EQ(l.parsed.params.at("name"), name) << l.raw;
  }
  return s;
}

// seq -> how often it came, per run.
std::map<std::string, std::map<uint64_t, int>> SeqsByRun(const std::vector<RelayLine>& lines) {
  std::map<std::string, std::map<uint64_t, int>> runs;
  for (const RelayLine& l : lines) ++runs[l.parsed.params.at("run")][std::stoull(l.parsed.params.at("seq"))];
  return runs;
}

// Joins its thread however the test leaves the scope (an assertion too), so
// that no sender outlives the test.
struct Joined {
  std::thread thread;
  explicit Joined(std::function<void()> f) : thread(std::move(f)) {}
  ~Joined() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
};

uint64_t Queued(const ServerPlace& place) {
  const std::vector<std::string> spool = StatusRecord(place, "forward-spool");
  return spool.empty() ? UINT64_MAX : std::stoull(spool[0]);
}

class ForwardServerTest : public ::testing::Test {
 protected:
  // Each test its own runtime and home directory: a spool left by one test
  // must not reach the next one's relay.
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    place.runtime = dir + "run";
    place.home = dir + "home";
    place.log = dir + "vrnserv.err";
    mkdir(place.runtime.c_str(), 0700);
    mkdir(place.home.c_str(), 0700);
  }
  void TearDown() override {
    if (server > 0) StopServer(place, server);
    if (otherServer > 0) StopServer(otherPlace, otherServer);
  }
  void PrepareRelay(SyslogRelay* relay, const std::string& name = "relay") {
    std::string why;
    ASSERT_TRUE(relay->Prepare(dir + name, nullptr, false, &why)) << why;
  }
  void StartRelay(SyslogRelay* relay) {
    std::string why;
    ASSERT_TRUE(relay->Start(&why)) << why;
  }
  void Start() {
    server = StartServer(place);
    ASSERT_GT(server, 0) << ReadFile(place.log);
  }
  // Senders NAME0 .. NAME<n-1>, COUNT lines each, at once; waits for them.
  // With `allTaken`, each must have had every line taken.
  void RunSenders(const std::string& name, int n, long count, long pauseUs = 0, bool allTaken = true) {
    std::vector<std::thread> all;
    std::vector<int> codes(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
      all.emplace_back([&, i] {
        codes[static_cast<size_t>(i)] = RunIn(place, {"forward_sender", name + std::to_string(i),
                                                      std::to_string(count), "--pause", std::to_string(pauseUs)});
      });
    }
    for (auto& t : all) t.join();
    for (int code : codes) EXPECT_TRUE(code == 0 || (!allTaken && code == 3)) << code;
  }

  std::string dir;
  ServerPlace place;
  pid_t server = 0;
  ServerPlace otherPlace;  // a second server's, when a test has one
  pid_t otherServer = 0;
};

TEST_F(ForwardServerTest, LinesOfFourProcessesArriveOnceInOrder) {
  SyslogRelay relay;
  PrepareRelay(&relay);
  StartRelay(&relay);
  WriteFile(place.Profile(), ForwardSection(relay.Target()));
  Start();
  const long count = Lines(50000);
  RunSenders("proc", 4, count);
  ASSERT_TRUE(WaitFor([&] { return Queued(place) == 0 && relay.LineCount() >= 4 * size_t(count); }, 240))
      << relay.LineCount() << "\n" << ReadFile(place.log);

  const std::vector<RelayLine> lines = relay.Lines();
  for (int i = 0; i < 4; ++i) {
    const std::string name = "proc" + std::to_string(i);
    const SenderLines s = LinesOf(lines, name);
    ASSERT_EQ(s.numbers.size(), size_t(count)) << name;
    for (long n = 0; n < count; ++n) ASSERT_EQ(s.numbers[size_t(n)], n) << name << ": in order, each once";
    EXPECT_EQ(s.pids.size(), 1u);
    EXPECT_EQ(s.tids, s.pids);  // the main thread: its tid is the pid
    EXPECT_EQ(s.runs.size(), 1u);
  }
  // One run; its seqs 1, 2, 3 ... without a gap or a second copy.
  const auto runs = SeqsByRun(lines);
  ASSERT_EQ(runs.size(), 1u);
  const std::map<uint64_t, int>& seqs = runs.begin()->second;
  EXPECT_EQ(seqs.begin()->first, 1u);
  EXPECT_EQ(seqs.rbegin()->first, seqs.size());
  for (const auto& s : seqs) ASSERT_EQ(s.second, 1) << "seq " << s.first;
}

// The server killed -9 while the relay is away and lines wait in its spool;
// the next server sends them: every seq of both runs arrives, a second copy
// only around the fault.
TEST_F(ForwardServerTest, ServerKilledAndStartedAgainLosesNothing) {
  SyslogRelay relay;
  PrepareRelay(&relay);
  StartRelay(&relay);
  WriteFile(place.Profile(), ForwardSection(relay.Target()));
  Start();
  // Lines sent while no server runs are not taken (exit code 3); those the
  // first server took are what this test follows. The senders pause long
  // enough (20 ms every 100 lines) to be still sending when the next server
  // comes: a send into shared memory takes no time of its own.
  Joined senders([&] { RunSenders("k", 2, Lines(30000), 20000, false); });
  ASSERT_TRUE(WaitFor([&] { return relay.LineCount() >= 2000; }, 60));
  relay.Kill();
  ASSERT_TRUE(WaitFor([&] { return Queued(place) >= 1000 && Queued(place) != UINT64_MAX; }, 60));
  KillServer(server);
  server = 0;
  Start();
  StartRelay(&relay);
  senders.Join();
  ASSERT_TRUE(WaitFor([&] { return Queued(place) == 0; }, 120)) << ReadFile(place.log);

  const auto runs = SeqsByRun(relay.Lines());
  ASSERT_EQ(runs.size(), 2u);
  size_t twice = 0;
  for (const auto& run : runs) {
    const std::map<uint64_t, int>& seqs = run.second;
    EXPECT_EQ(seqs.begin()->first, 1u) << run.first;
    EXPECT_EQ(seqs.rbegin()->first, seqs.size()) << run.first << ": a seq is missing";
    for (const auto& s : seqs) twice += s.second > 1;
  }
  EXPECT_LE(twice, 2u * 128) << "duplicates only around the faults";
}

TEST_F(ForwardServerTest, SettingsThatCannotBeUsedAreNamed) {
  const struct {
    std::string key, line;
  } cases[] = {
      {"TARGET", "TARGET=relay.example\n"},
      {"TLS", "TARGET=127.0.0.1:1\nTLS=yes\n"},
      {"CA FILE", "TARGET=127.0.0.1:1\nTLS=1\nCA FILE=" + dir + "no-such.pem\n"},
      {"PRI", "TARGET=127.0.0.1:1\nPRI=200\n"},
      {"SPOOL LIMIT MB", "TARGET=127.0.0.1:1\nSPOOL LIMIT MB=lots\n"},
  };
  for (const auto& c : cases) {
    WriteFile(place.Profile(), "[VARNEL FORWARD]\n" + c.line);
    unlink(place.log.c_str());
    Start();
    const std::vector<std::string> f = StatusRecord(place, "forward");
    ASSERT_GE(f.size(), 3u) << c.key;
    EXPECT_EQ(f[0], "bad") << c.key;
    EXPECT_NE(f[2].find("\"" + c.key + "\""), std::string::npos) << f[2];
    EXPECT_EQ(StatusRecord(place, "forward-bad"), std::vector<std::string>{c.key});
    std::string shown;
    RunIn(place, {"vrnctl", "status"}, &shown);
    EXPECT_NE(shown.find("\"" + c.key + "\""), std::string::npos) << shown;
    RunIn(place, {"vrnctl", "status", "--json"}, &shown);
    EXPECT_NE(shown.find("\"bad_key\":\"" + c.key + "\""), std::string::npos) << shown;
    const std::string log = ReadFile(place.log);
    const size_t said = log.find("forwarding is off: \"" + c.key + "\"");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("forwarding is off", said + 1), std::string::npos) << "one line:\n" << log;
    EXPECT_EQ(StopServer(place, server), 0);
    server = 0;
  }
}

// Relay away, a small spool: the oldest lines go, and the global trace file
// (open) and the status say how many.
TEST_F(ForwardServerTest, AFullSpoolIsSaid) {
  SyslogRelay relay;
  PrepareRelay(&relay);  // never started
  WriteFile(place.Profile(), ForwardSection(relay.Target(), "SPOOL LIMIT MB=1\n"));
  Start();
  ASSERT_EQ(RunIn(place, {"forward_sender", "big", "3000", "--pad", "900", "--dump"}), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> s = StatusRecord(place, "forward-spool");
    return s.size() >= 2 && std::stoull(s[1]) > 0;
  }, 60));
  const std::string global = place.home + "/vrn_trc.trc";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(global).find("Forwarding: the spool was full") != std::string::npos; }, 30))
      << ReadFile(global).substr(0, 2000);
}

// As the README says: its relay config, two servers (two runtime and home
// directories, as two machines would have), the relay away for a while.
TEST_F(ForwardServerTest, TheReadmeRelayTakesTwoServers) {
  std::string readme = ReadFile(EnvOr("VRN_SOURCE_DIR", "") + "/docs/forwarding.md");
  const size_t begin = readme.find("# /etc/rsyslog.d/varnel.conf");
  ASSERT_NE(begin, std::string::npos);
  std::string conf = readme.substr(begin, readme.find("```", begin) - begin);
  SyslogRelay relay;
  PrepareRelay(&relay);
  const std::string logs = dir + "relay/varnel";
  for (size_t at; (at = conf.find("/var/log/varnel")) != std::string::npos;) conf.replace(at, 15, logs);
  conf.replace(conf.find("port=\"2514\""), 11, "address=\"127.0.0.1\" port=\"" + std::to_string(relay.port()) + "\"");
  // The harness's config loads imrelp and has its own output ("relp"), which
  // the README's ruleset calls first, so that Lines() see what the relay took.
  conf.erase(conf.find("module(load=\"imrelp\")"), 21);
  const std::string ruleset = "ruleset(name=\"varnel\" queue.type=\"Direct\") {\n";
  ASSERT_NE(conf.find(ruleset), std::string::npos);
  conf.insert(conf.find(ruleset) + ruleset.size(), "  call relp\n");
  const std::string harness = ReadFile(dir + "relay/rsyslog.conf");
  conf = harness.substr(0, harness.find("input(")) + conf;
  WriteFile(dir + "relay/rsyslog.conf", conf);
  StartRelay(&relay);

  ServerPlace& second = otherPlace;
  second.runtime = dir + "run2";
  second.home = dir + "home2";
  second.log = dir + "vrnserv2.err";
  mkdir(second.runtime.c_str(), 0700);
  mkdir(second.home.c_str(), 0700);
  WriteFile(place.Profile(), ForwardSection(relay.Target()));
  WriteFile(second.Profile(), ForwardSection(relay.Target()));
  Start();
  otherServer = StartServer(second);
  ASSERT_GT(otherServer, 0) << ReadFile(second.log);
  Joined a([&] { RunIn(place, {"forward_sender", "one", std::to_string(Lines(5000)), "--pause", "3000"}); });
  Joined b([&] { RunIn(second, {"forward_sender", "two", std::to_string(Lines(5000)), "--pause", "3000"}); });
  ASSERT_TRUE(WaitFor([&] { return relay.LineCount() >= 1000; }, 60));
  relay.Kill();  // the plug pulled for a while
  ASSERT_TRUE(WaitFor([&] { return Queued(place) > 100 && Queued(second) > 100; }, 60));
  StartRelay(&relay);
  a.Join();
  b.Join();
  ASSERT_TRUE(WaitFor([&] { return Queued(place) == 0 && Queued(second) == 0; }, 120));
  EXPECT_EQ(StopServer(second, otherServer), 0);
  otherServer = 0;

  // Two runs of one host, each in a file of its own, every line in it.
  const auto runs = SeqsByRun(relay.Lines());
  ASSERT_EQ(runs.size(), 2u);
  std::vector<std::string> files;
  for (const auto& run : runs) {
    const std::string file = logs + "/" + relay.Lines().front().host + "/" + run.first + ".log";
    const std::vector<std::string> lines = ReadLines(file);
    std::set<std::string> seqs;
    for (const std::string& l : lines) {
      const size_t at = l.find(" seq=");
      ASSERT_NE(at, std::string::npos) << l;
      seqs.insert(l.substr(at + 5, l.find(' ', at + 5) - at - 5));
    }
    EXPECT_EQ(seqs.size(), run.second.size()) << file;
    EXPECT_EQ(run.second.rbegin()->first, run.second.size()) << "no seq missing in " << run.first;
    files.push_back(file);
  }
  EXPECT_NE(ReadFile(files[0]).find(" one line ") == std::string::npos,
            ReadFile(files[1]).find(" one line ") == std::string::npos);
}

}  // namespace
