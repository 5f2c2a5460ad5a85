// vrnctl follow and vrnctl wait against the real server: each filter and
// their combination, a follower stopped during a flood (the others and the
// files get every line, it gets one gap line with the right count), and
// wait's match that comes later, --kept, --count, the time-out with its
// context, and a server that is not there yet.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "server_ready.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }
std::string Home() { return EnvOr("VRN_SERV", "/tmp/"); }
const char* const FOOTER = "=== end of trace file ===";

// The messages of formatted lines (after "] > "), and mark lines whole.
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t m = line.find("] > ");
    out.push_back(m == std::string::npos ? line : line.substr(m + 4));
    at = end + 1;
  }
  return out;
}

// The server's number of followers, from its status counters.
int Followers() {
  const ChildResult r = RunChild({"vrnctl", "status"});
  std::smatch m;
  return std::regex_search(r.out, m, std::regex("followers +([0-9]+)\\n")) ? std::stoi(m[1]) : -1;
}

// A follower whose output goes to a file, so that a test can look at it
// while it runs.
struct Follower {
  pid_t pid = -1;
  std::string out;
  std::string Output() const { return ReadFile(out); }
};

Follower StartFollower(const std::string& name, const std::string& args) {
  Follower f;
  f.out = TestDir() + "/" + name + ".out";
  f.pid = StartChild({"sh", "-c", "exec vrnctl " + args + " > '" + f.out + "' 2>&1"});
  return f;
}

class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    WriteFile(Home() + "/footer.ftr", std::string(FOOTER) + "\n");
  }
  void TearDown() override {
    RunChild({"vrnctl", "stop", "--wait"});
    WaitFor([] { return !ServerReady(); });
  }
  // Runs a short-lived sender; its pid (its main thread's id as well). It
  // returns once the server has handed on the sender's last line, so that
  // the lines are kept for a follower that comes next.
  int Send(const std::string& name, const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    WriteFile(TestDir() + "/" + name + ".in", input);
    const ChildResult r =
        RunChild({"sh", "-c", "exec vrnctl trace --quiet --name " + name + " < " + name + ".in"}, TestDir());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const ChildResult handed = RunChild({"vrnctl", "wait", "--kept", "--pid", std::to_string(r.pid), "--match",
                                         "> Process removed$", "--timeout", "30"});
    EXPECT_EQ(handed.exitCode, 0) << handed.err;
    return r.pid;
  }
};

TEST_F(Feed, FollowWithEachFilterAndTogether) {
  const int a = Send("A", {"a1", "a2"});
  const int b = Send("B", {"b1", "B2"});
  const std::vector<std::string> ofA = {"Thread registered", "Process registered", "a1", "a2", "Thread removed",
                                        "Process removed"};
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> messages;
  } cases[] = {
      {"name", "--name A", ofA},
      {"pid", "--pid " + std::to_string(b),
       {"Thread registered", "Process registered", "Process " + std::to_string(b) + " Thread " + std::to_string(b),
        "b1", "B2", "Thread removed", "Process removed"}},
      {"tid", "--tid " + std::to_string(a) + " --name A", {"Thread registered", "a1", "a2", "Thread removed"}},
      {"grep", "--grep '[ab][0-9]$'", {"a1", "a2", "b1"}},
      {"grep without case", "--grep '[ab][0-9]$' -i", {"a1", "a2", "b1", "B2"}},
      {"all together", "--name B --pid " + std::to_string(b) + " --grep '^B .*2$'", {"B2"}},
      {"the last three kept", "", {"b1", "B2", "Thread removed", "Process removed"}},
  };
  std::vector<Follower> followers;
  for (const Case& c : cases) {
    const std::string kept = std::string(c.name) == "the last three kept" ? "-n 4 " : "-n 100 ";
    followers.push_back(StartFollower(std::to_string(followers.size()), "follow " + kept + c.args));
  }
  // The kept lines come at once; the last expected one says a follower has them all.
  for (size_t i = 0; i < followers.size(); ++i)
    EXPECT_TRUE(WaitFor([&] {
      const auto got = Messages(followers[i].Output());
      return !got.empty() && got.back() == cases[i].messages.back();
    })) << cases[i].name << "\n" << followers[i].Output();
  // Lines from now on reach a follower too.
  Send("A", {"a3"});
  EXPECT_TRUE(WaitFor([&] { return followers[0].Output().find("] > a3\n") != std::string::npos; }))
      << followers[0].Output();
  ASSERT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
  for (size_t i = 0; i < followers.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(WaitChildExit(followers[i].pid, 10), 0);
    std::vector<std::string> got = Messages(followers[i].Output());
    // The end of the server is said on standard error, which is here too.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "vrnctl: the trace server has ended (exit code 0)");
    got.pop_back();
    got.resize(std::min(got.size(), cases[i].messages.size()));
    EXPECT_EQ(got, cases[i].messages);
  }
}

TEST_F(Feed, JsonLinesCarryTheRecord) {
  const int a = Send("J", {"with \"quotes\" and a tab\there"});
  Follower json = StartFollower("json", "follow -n 100 --json --grep quotes");
  ASSERT_TRUE(WaitFor([&] { return json.Output().find("\"kind\":\"trace\"}\n") != std::string::npos; }))
      << json.Output();
  ASSERT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
  EXPECT_EQ(WaitChildExit(json.pid, 10), 0);
  const std::string out = json.Output();
  const std::string expected = "\"pid\":" + std::to_string(a) + ",\"tid\":" + std::to_string(a) +
                               ",\"name\":\"J\",\"line\":\"J (" + std::to_string(a) + ":" + std::to_string(a) + ") [";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("\"text\":\"with \\\"quotes\\\" and a tab\\there\",\"kind\":\"trace\"}\n"), std::string::npos)
      << out;
  // The time is the line's own, the one its text shows ("TIME FORMAT"
  // hh.mm.ss.tt), with the local offset; nanoseconds when the call's own
  // clock came with it (the shared-memory transport), hundredths when not.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("^\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T([0-9]{2}):([0-9]{2}):"
                                                   "([0-9]{2})\\.([0-9]{2})([0-9]{7})?[+-][0-9]{2}:[0-9]{2}\""))) << out;
  EXPECT_NE(out.find("[" + m[1].str() + "." + m[2].str() + "." + m[3].str() + "." + m[4].str() + "] > with"),
            std::string::npos) << out;
}

TEST_F(Feed, AStoppedFollowerGetsAGapWithTheRightCountAndSlowsNoOne) {
  ASSERT_EQ(RunChild({"vrnctl", "trace", "--quiet", "start"}).exitCode, 0);
  Follower stopped = StartFollower("stopped", "follow --name flood");
  Follower running = StartFollower("running", "follow --name flood");
  ASSERT_TRUE(WaitFor([] { return Followers() == 2; }));
  ASSERT_EQ(kill(stopped.pid, SIGSTOP), 0);
  // More than a stopped follower's queue and socket hold, in chunks that
  // each fit a follower's queue: the next chunk goes once the running
  // follower has shown the last one, so that a busy machine cannot make it,
  // too, fall behind a flood that outruns any reader.
  constexpr int CHUNK = 10000;
  constexpr int LINES = SANITIZED ? 3 * CHUNK : 10 * CHUNK;
  const std::string chunks =
      "for last in $(seq " + std::to_string(CHUNK) + " " + std::to_string(CHUNK) + " " +
      std::to_string(LINES) + "); do seq $((last - " + std::to_string(CHUNK - 1) +
      ")) $last; while ! grep -q \"> $last\\$\" '" + running.out +
      "'; do sleep 0.01; done; done";
  const ChildResult flood = RunChild(
      {"sh", "-c", "(" + chunks + ") | vrnctl trace --quiet --name flood --file flood.trc"},
      TestDir(), {}, 120);
  ASSERT_EQ(flood.exitCode, 0) << flood.err;
  const std::string file = TestDir() + "/flood.trc";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find(FOOTER) != std::string::npos; }, 60));
  ASSERT_TRUE(WaitFor([&] { return running.Output().find("> Process removed\n") != std::string::npos; }, 60));
  kill(stopped.pid, SIGCONT);
  // Resumed, it gets what its queue held, and then the gap: the flood went on
  // while it was stopped.
  const std::regex gap("\\*\\*\\* ([0-9]+) lines were lost here: this follower did not keep up\\n");
  ASSERT_TRUE(WaitFor([&] { return std::regex_search(stopped.Output(), gap); }, 60));
  ASSERT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
  EXPECT_EQ(WaitChildExit(stopped.pid, 10), 0);
  EXPECT_EQ(WaitChildExit(running.pid, 10), 0);

  // The running follower and the file have every line, in order.
  auto numbers = [](const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    for (const std::string& m : messages)
      if (!m.empty() && isdigit(static_cast<unsigned char>(m[0]))) out.push_back(m);
    return out;
  };
  std::vector<std::string> all;
  for (int i = 1; i <= LINES; ++i) all.push_back(std::to_string(i));
  EXPECT_TRUE(numbers(Messages(running.Output())) == all);
  EXPECT_TRUE(numbers(Messages(ReadFile(file))) == all);
  // The stopped one lost lines and was told how many, each time where they
  // went: what it got and what it was told of add up to the sender's lines
  // (the flood and its four registry lines), and what it got is in order.
  const std::string text = stopped.Output();
  long lost = 0;
  int gaps = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), gap), end; it != end; ++it, ++gaps)
    lost += std::stol((*it)[1]);
  EXPECT_GE(gaps, 1);
  EXPECT_GT(lost, 0);
  const std::vector<std::string> got = Messages(text);
  const std::vector<std::string> kept = numbers(got);
  long registry = 0;
  for (const std::string& m : got) registry += m == "Thread registered" || m == "Process registered" ||
                                               m == "Thread removed" || m == "Process removed";
  EXPECT_EQ(static_cast<long>(kept.size()) + registry + lost, LINES + 4);
  for (size_t i = 1; i < kept.size(); ++i) ASSERT_LT(std::stol(kept[i - 1]), std::stol(kept[i]));
}

TEST_F(Feed, WaitForALaterLineKeptLinesACountAndATimeOut) {
  Send("early", {"came before"});
  // A match that came before is found only with --kept.
  ChildResult r = RunChild({"vrnctl", "wait", "--match", "came before", "--kept", "--timeout", "10"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("early ("), std::string::npos);
  EXPECT_NE(r.out.find("] > came before\n"), std::string::npos) << r.out;

  // A later match, and three of them, once the waiters are in place.
  Follower one = StartFollower("wait-one", "wait --match 'la+ter' --timeout 30");
  Follower three = StartFollower("wait-three", "wait --match 'count [0-9]$' --grep 'count' --count 3 --timeout 30");
  ASSERT_TRUE(WaitFor([] { return Followers() == 2; }));
  Send("late", {"count 1", "laaater", "count 2", "count 3", "count 4"});
  EXPECT_EQ(WaitChildExit(one.pid, 30), 0);
  EXPECT_EQ(Messages(one.Output()), (std::vector<std::string>{"laaater"}));
  EXPECT_EQ(WaitChildExit(three.pid, 30), 0);
  EXPECT_EQ(Messages(three.Output()), (std::vector<std::string>{"count 1", "count 2", "count 3"}));

  // No match in time: 124, and the last lines of the selected sender.
  Follower none = StartFollower("wait-none", "wait --match nothing --name ctx --timeout 3");
  ASSERT_TRUE(WaitFor([] { return Followers() == 1; }));
  Send("ctx", {"context one", "context two"});
  Send("other", {"not this sender"});
  EXPECT_EQ(WaitChildExit(none.pid, 30), 124);
  const std::string said = none.Output();
  EXPECT_NE(said.find("vrnctl: no match within 3 seconds: 0 of 1 lines matched 'nothing'\n"
                      "The last lines of the selected senders:\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("] > context one\n"), std::string::npos) << said;
  EXPECT_NE(said.find("] > context two\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("not this sender"), std::string::npos) << said;
}

TEST_F(Feed, WaitForAServerThatIsNotThereYet) {
  ASSERT_FALSE(ServerReady());
  Follower w = StartFollower("wait-server", "wait --match 'first line' --timeout 30");
  // Whenever the server comes, its first lines are matched.
  Send("starter", {"first line"});
  EXPECT_EQ(WaitChildExit(w.pid, 30), 0) << w.Output();
  EXPECT_EQ(Messages(w.Output()), (std::vector<std::string>{"first line"}));
  ChildResult none = RunChild({"vrnctl", "wait", "--match", "x", "--timeout", "0.5"}, TestDir(),
                              {"VRN_RUNTIME_DIR=" + TestDir() + "/empty-run"});
  EXPECT_EQ(none.exitCode, 124);
  EXPECT_NE(none.err.find("no trace server came within 0.5 seconds"), std::string::npos) << none.err;
}

}  // namespace

namespace {

TEST_F(Feed, FollowStartedBeforeTheServerGetsItsFirstLines) {
  ASSERT_FALSE(ServerReady());
  Follower f = StartFollower("follow-server", "follow --name early");
  // The server that comes later is followed from its first line: nothing the
  // program under test sent before the follower found it is missed. (The
  // follower looks for a server every 50 ms, so the server is kept until the
  // follower has shown the last line.)
  Send("early", {"the very first line", "and the next"});
  EXPECT_TRUE(WaitFor([&] { return f.Output().find("] > Process removed\n") != std::string::npos; }))
      << f.Output();
  RunChild({"vrnctl", "stop", "--wait"});
  EXPECT_EQ(WaitChildExit(f.pid, 30), 0) << f.Output();
  const std::string out = f.Output();
  EXPECT_NE(out.find("no trace server runs in"), std::string::npos) << out;
  const std::vector<std::string> got = Messages(out);
  EXPECT_NE(std::find(got.begin(), got.end(), "the very first line"), got.end()) << out;
  EXPECT_NE(std::find(got.begin(), got.end(), "and the next"), got.end()) << out;
}

}  // namespace
