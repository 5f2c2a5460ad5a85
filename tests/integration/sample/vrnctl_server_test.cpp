// vrnctl against the real server: trace from shell pipelines (starting the
// server, with a trace file, against a stopped server), status with a client
// registered, stop --wait, the counts of what the server dropped, the start
// log of a failed start, and the status channel refusing another user.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "forked_child.h"
#include "queue.h"
#include "runtime_dir.h"
#include "vrn_protocol.h"

namespace {

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }
std::string Home() { return EnvOr("VRN_SERV", "/tmp/"); }
const char* const FOOTER = "=== end of trace file ===";

ChildResult Sh(const std::string& command, int timeoutSeconds = 60) {
  return RunChild({"sh", "-c", command}, TestDir(), {}, timeoutSeconds);
}

bool ServerRuns() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  QueueClose(&q);
  return true;
}

// The server's pid as vrnctl status reports it; 0 when none runs.
pid_t ServerPid() {
  const ChildResult r = RunChild({"vrnctl", "status"});
  std::smatch m;
  if (r.exitCode != 0 || !std::regex_search(r.out, m, std::regex("\\(pid ([0-9]+),"))) return 0;
  return static_cast<pid_t>(std::stol(m[1]));
}

// The process has ended: gone, or a zombie that its new parent has not
// reaped yet.
bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
}

std::vector<std::string> Messages(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::string& line : ReadLines(path)) {
    const std::size_t at = line.find("] > ");
    if (at != std::string::npos) messages.push_back(line.substr(at + 4));
  }
  return messages;
}

class VrnctlServer : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    WriteFile(Home() + "footer.ftr", std::string(FOOTER) + "\n");
  }
  void TearDown() override {
    // Never leave a server behind, whatever failed.
    const pid_t pid = ServerPid();
    if (pid > 0) kill(pid, SIGCONT);
    RunChild({"vrnctl", "stop", "--wait"});
    WaitFor([] { return !ServerRuns(); });
  }
};

TEST_F(VrnctlServer, PipelineStartsTheServerAndFillsTheTraceFile) {
  ASSERT_FALSE(ServerRuns());
  const std::string file = TestDir() + "/pipe.trc";
  // A relative --file is the caller's; a long line goes as pieces of 1024
  // bytes, which the server's 2047-character trace line never cuts.
  const std::string longLine(3000, 'x');
  ChildResult r = Sh("printf 'one\\ntwo\\r\\n\\nthree\\n%s\\n' " + longLine +
                     " | vrnctl trace --name shell --file pipe.trc");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(ServerRuns());
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find(FOOTER) != std::string::npos; }));
  EXPECT_EQ(Messages(file), (std::vector<std::string>{"one", "two", "", "three", longLine.substr(0, 1024),
                                                       longLine.substr(1024, 1024), longLine.substr(2048)}));
  EXPECT_NE(ReadFile(file).find("shell ("), std::string::npos);

  // With a server running: the words of the command line as one message,
  // appended to the same file.
  r = RunChild({"vrnctl", "trace", "--name", "again", "--file", file, "--append", "four", "and", "five"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(WaitFor([&] { return Messages(file).size() == 8; }));
  EXPECT_EQ(Messages(file).back(), "four and five");
}

// Undoes what vrnctl trace escapes: "\\0" and "\\xHH" (the input had no
// backslash of its own).
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\0") == 0) {
      out += '\0';
      i += 1;
    } else if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST_F(VrnctlServer, TraceKeepsTheBytesItWasGiven) {
  std::mt19937 random(11);
  std::string binary(20000, '\0');
  for (char& b : binary) {
    do b = static_cast<char>(random() % 256);
    while (b == '\n' || b == '\r' || b == '\\');
  }
  const std::vector<std::string> lines = {std::string("abc\0def", 7), std::string(100 * 1024, '\x80'),
                                          "bad \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 end \xE2\x82", binary};
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  WriteFile(TestDir() + "/bytes.in", input);
  const std::string file = TestDir() + "/bytes.trc";
  ChildResult r = Sh("vrnctl trace --quiet --name bytes --file bytes.trc < bytes.in");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find(FOOTER) != std::string::npos; }));
  const std::vector<std::string> got = Messages(file);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "abc\\0def");
  // 100 KB of 0x80 are 400 pieces of 256 escapes, not one line per byte.
  ASSERT_GE(got.size(), 401u);
  for (size_t i = 1; i <= 400; ++i) ASSERT_EQ(got[i].size(), 1024u) << i;
  std::string joined, expected;
  for (const std::string& m : got) {
    EXPECT_LE(m.size(), 1024u);
    joined += Unescape(m);
  }
  for (const std::string& l : lines) expected += l;
  EXPECT_TRUE(joined == expected) << "the bytes did not read back";
}

TEST_F(VrnctlServer, StatusListsALiveClientAndStopWaitReturnsAfterTheEnd) {
  ChildResult none = RunChild({"vrnctl", "status"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.out.find("no trace server is running in " + RuntimeDirPath()), std::string::npos)
      << none.out;

  // A client that stays registered with its file open until told to end.
  const std::string file = TestDir() + "/live.trc";
  const std::string done = TestDir() + "/done";
  std::remove(done.c_str());
  ChildResult client;
  std::thread pipeline([&] {
    client = Sh("{ echo first; while [ ! -e done ]; do sleep 0.05; done; echo last; } | "
                "vrnctl trace --name live --file live.trc");
  });
  // Whatever fails below, the pipeline is told to end and is waited for.
  struct EndPipeline {
    std::thread& thread;
    const std::string& done;
    ~EndPipeline() {
      if (!thread.joinable()) return;
      WriteFile(done, "");
      thread.join();
    }
  } ender{pipeline, done};
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find("> first") != std::string::npos; }));
  ChildResult status = RunChild({"vrnctl", "status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  for (const std::string& part :
       {std::string("vrnserv 1.0 is running in ") + RuntimeDirPath(), std::string("home directory  ") + Home(),
        std::string("global trace    closed"), std::string("Processes (1)"), std::string("Threads (1)"),
        file + " live"}) {
    EXPECT_NE(status.out.find(part), std::string::npos) << part << "\n" << status.out;
  }
  WriteFile(done, "");
  pipeline.join();
  EXPECT_EQ(client.exitCode, 0) << client.err;

  // stop --wait returns once the process is gone, with its exit code, and
  // the files have their footers by then.
  const pid_t pid = ServerPid();
  ASSERT_GT(pid, 0);
  RunChild({"vrnctl", "trace", "--name", "open", "--file", TestDir() + "/open.trc", "kept open"});
  ChildResult stop = RunChild({"vrnctl", "stop", "--wait"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "vrnserv (pid " + std::to_string(pid) + ") has ended with exit code 0\n");
  EXPECT_TRUE(Ended(pid));
  EXPECT_FALSE(ServerRuns());
  EXPECT_EQ(ReadLines(file).back(), FOOTER);
  EXPECT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 1);
}

// File names as the server keeps them: the default global file joined to
// a home that ends in "/" keeps its "//"; a relative one, which the server
// takes from its home directory, has that path beside it.
TEST_F(VrnctlServer, StatusShowsFileNamesAsStored) {
  const std::string profile = Home() + "VRNSERV.INI";
  std::string home = Home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  for (const char* name : {"", "relative.trc"}) {
    SCOPED_TRACE(name);
    std::remove(profile.c_str());
    if (name[0] != '\0') WriteFile(profile, std::string("[VARNEL]\nTRACE NAME=") + name + "\n");
    ASSERT_EQ(RunChild({"vrnctl", "trace", "--name", "names", "hello"}).exitCode, 0);
    const ChildResult status = RunChild({"vrnctl", "status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const std::string shown = name[0] == '\0' ? Home() + "/vrn_trc.trc"
                                              : std::string(name) + " [" + home + "/" + name + "]";
    EXPECT_NE(status.out.find("global trace    closed (" + shown + ")\n"), std::string::npos) << status.out;
    ASSERT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
  }
  std::remove(profile.c_str());
}

// Relative VRN_RUNTIME_DIR and VRN_SERV name folders of the directory they
// were given in, whoever starts the server: the server enters its home
// directory, and neither its queue nor its profile may move with it.
TEST_F(VrnctlServer, RelativeRuntimeDirectoryAndHomeAreThoseOfTheCaller) {
  const std::string place = TestDir() + "/relative";
  const std::string absoluteEnv[] = {"VRN_RUNTIME_DIR=" + place + "/rt", "VRN_SERV=" + place + "/home/"};
  for (const bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "started by hand" : "started by the library");
    RunChild({"rm", "-rf", place});
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((place + "/home").c_str(), 0700), 0);
    const std::vector<std::string> relativeEnv = {"VRN_RUNTIME_DIR=rt", "VRN_SERV=home/"};
    ChildResult server;
    std::thread byHandServer;
    if (byHand) {
      byHandServer = std::thread([&] { server = RunChild({"vrnserv", "-E"}, place, relativeEnv, 60); });
      ASSERT_TRUE(WaitFor([&] {
        return RunChild({"vrnctl", "status"}, "", {absoluteEnv[0], absoluteEnv[1]}).exitCode == 0;
      }));
    }
    ChildResult trace = RunChild({"vrnctl", "trace", "--name", "rel", "--file", "rel.trc", "hi"}, place,
                                 relativeEnv);
    EXPECT_EQ(trace.exitCode, 0) << trace.err;
    EXPECT_EQ(ReadFile(EnvOr("VRN_TONE_LOG", "")), "");
    // The same server, seen from elsewhere through the absolute names.
    ChildResult status = RunChild({"vrnctl", "status"}, "/", {absoluteEnv[0], absoluteEnv[1]});
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("is running in " + place + "/rt (pid "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("home directory  " + place + "/home/\n"), std::string::npos) << status.out;
    EXPECT_TRUE(WaitFor([&] { return Messages(place + "/rel.trc") == std::vector<std::string>{"hi"}; }));
    struct stat st;
    EXPECT_EQ(stat((place + "/home/VRNSERV.INI").c_str(), &st), 0);
    EXPECT_NE(stat((place + "/home/home").c_str(), &st), 0);
    EXPECT_NE(stat((place + "/home/rt").c_str(), &st), 0);
    EXPECT_EQ(RunChild({"vrnctl", "stop", "--wait"}, place, relativeEnv).exitCode, 0);
    if (byHandServer.joinable()) byHandServer.join();
    if (byHand) {
      EXPECT_EQ(server.exitCode, 0) << server.err;
    }
  }
}

TEST_F(VrnctlServer, StoppedServerFailsTheSendsWithinTheBoundedWait) {
  ASSERT_EQ(RunChild({"vrnctl", "trace", "start"}).exitCode, 0);
  const pid_t pid = ServerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  // More lines than the socket holds: the first send that finds it full
  // waits its 2 seconds, the rest fail at once, and vrnctl says so.
  ChildResult r = Sh("seq 1 100 | vrnctl trace --name stopped", 30);
  kill(pid, SIGCONT);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("lines were not taken by the server"), std::string::npos) << r.err;
  EXPECT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
}

// What the server dropped is in its status: an element with a code no client
// sends, and one of another user (a writer that connected and then became
// nobody).
TEST_F(VrnctlServer, StatusCountsWhatTheServerDropped) {
  ASSERT_EQ(geteuid(), 0u) << "switching a writer to another user needs root";
  ASSERT_EQ(RunChild({"vrnctl", "trace", "start"}).exitCode, 0);
  QueueClient q;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &q), QUEUE_OK);
  ASSERT_EQ(QueueWrite(&q, 424242, nullptr, 0), QUEUE_OK);
  const int rc = RunInChild([&] {
    CHILD_CHECK(setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                setresuid(65534, 65534, 65534) == 0);
    TraceRequest request{};
    CHILD_CHECK(QueueWrite(&q, RQ_TRACE, &request, sizeof request) == QUEUE_OK);
    return 0;
  });
  QueueClose(&q);
  ASSERT_EQ(rc, 0);
  const std::regex malformed("malformed elements +1\\n"), foreign("elements of other users +1\\n");
  ChildResult status;
  EXPECT_TRUE(WaitFor([&] {
    status = RunChild({"vrnctl", "status"});
    return std::regex_search(status.out, malformed) && std::regex_search(status.out, foreign);
  })) << status.out;
  EXPECT_TRUE(std::regex_search(status.out, std::regex("lines lost to write errors +0\\n"))) << status.out;
}

// Trace lines of threads that are not registered and that no file takes are
// counted per process: a registered thread's lines without a file are not.
TEST_F(VrnctlServer, StatusCountsUnregisteredLinesThatNoFileTook) {
  ASSERT_EQ(RunChild({"vrnctl", "trace", "start"}).exitCode, 0);
  const std::string client = TestDir() + "/../../tests/core_client";
  const ChildResult first = RunChild({client, "@0", "reg=Known", "trace=registered, no file", "@1",
                                      "trace=one", "trace=two", "@2", "trace=three"});
  const ChildResult second = RunChild({client, "@0", "trace=four"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const std::string expected = "\"unfiled\":[{\"pid\":" + std::to_string(std::min(first.pid, second.pid)) +
                               ",\"lines\":" + (first.pid < second.pid ? "3" : "1") + "},{\"pid\":" +
                               std::to_string(std::max(first.pid, second.pid)) + ",\"lines\":" +
                               (first.pid < second.pid ? "1" : "3") + "}]";
  ChildResult json;
  EXPECT_TRUE(WaitFor([&] {
    json = RunChild({"vrnctl", "status", "--json"});
    return json.out.find(expected) != std::string::npos;
  })) << expected << "\n" << json.out;
  const ChildResult status = RunChild({"vrnctl", "status"});
  EXPECT_NE(status.out.find("Lines of unregistered senders that went to no file\n  PID      LINES\n  " +
                            std::to_string(std::min(first.pid, second.pid))),
            std::string::npos)
      << status.out;
  EXPECT_TRUE(std::regex_search(status.out, std::regex("unregistered lines in no file +4\n"))) << status.out;
}

TEST_F(VrnctlServer, FailedStartLeavesItsReasonInTheLog) {
  // Without VRN_SERV the server ends at once, and so does the client's wait;
  // vrnctl names the cause the log holds.
  ChildResult r = RunChild({"vrnctl", "trace", "hello"}, TestDir(), {"VRN_SERV="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("vrnctl: the trace server did not start: VRN_SERV is not set"), std::string::npos) << r.err;
  const std::string log = ReadFile(RuntimeDirPath() + "/vrnserv.log");
  EXPECT_NE(log.find("started by process " + std::to_string(r.pid) + ": vrnserv -E"), std::string::npos) << log;
  EXPECT_NE(log.find("VRN_SERV is not set; it names the server's home directory"), std::string::npos) << log;
  EXPECT_NE(log.find("(exit code 1)"), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat((RuntimeDirPath() + "/vrnserv.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ChildResult status = RunChild({"vrnctl", "status"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_NE(status.out.find("VRN_SERV is not set"), std::string::npos) << status.out;
}

TEST_F(VrnctlServer, StatusChannelAnswersOnlyItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  ASSERT_EQ(RunChild({"vrnctl", "trace", "start"}).exitCode, 0);
  // Open the way to the socket for everyone, so that only the server's own
  // check stands between another user and the report.
  const std::string run = RuntimeDirPath();
  const std::string socket = run + "/vrnserv.status";
  ASSERT_EQ(chmod(run.c_str(), 0711), 0);
  ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
  const std::string ask =
      "import socket, sys\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "data = b''\n"
      "try:\n"
      "    s.sendall(b'status\\n')\n"
      "    while True:\n"
      "        part = s.recv(4096)\n"
      "        if not part: break\n"
      "        data += part\n"
      "except (ConnectionResetError, BrokenPipeError):\n"
      "    pass\n"
      "print(len(data))\n";
  ChildResult own = RunChild({"/usr/bin/python3", "-c", ask, socket});
  ChildResult other = RunChild({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                                "-c", ask, socket});
  chmod(socket.c_str(), 0600);
  chmod(run.c_str(), 0700);
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_GT(std::atoi(own.out.c_str()), 100) << own.out;
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.out, "0\n") << other.err;
}

}  // namespace
