// vrnctl against no server, against a runtime directory it may not use, and
// against a stand-in that owns the queue.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "child_process.h"
#include "receiver.h"
#include "vrn_protocol.h"

namespace {

// Runs vrnctl as a child process and checks its exit code and its messages: 0 for success, 1 when
// the command cannot be carried out, 2 for a wrong command line. The directory cases prepare an
// unusable path under TestDir and hand it to the child through its environment. The last test puts
// a Receiver in the server's place and reads back what vrnctl sent.
std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }

TEST(Vrnctl, HelpVersionAndWrongCommandLines) {
  ChildResult help = RunChild({"vrnctl", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"status", "stop [--wait [--timeout SECONDS]]", "trace [--name NAME]"})
    EXPECT_NE(help.out.find(part), std::string::npos) << help.out;
  ChildResult version = RunChild({"vrnctl", "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vrnctl (Varnel/2) 1.0\n");
  // Among these are a --timeout without --wait, a timeout that is no number, an --append without
  // --file and a --name without its value.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"vrnctl"}, {"vrnctl", "halt"}, {"vrnctl", "stop", "now"},
        {"vrnctl", "stop", "--timeout", "5"}, {"vrnctl", "stop", "--wait", "--timeout", "soon"},
        {"vrnctl", "status", "all"}, {"vrnctl", "trace", "--append", "x"},
        {"vrnctl", "trace", "--colour", "x"}, {"vrnctl", "trace", "--name"}}) {
    ChildResult r = RunChild(argv);
    EXPECT_EQ(r.exitCode, 2) << argv.back();
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
  }
}

TEST(Vrnctl, UnusableRuntimeDirectoryIsNamedWithItsMend) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    // The part of the message that follows the path; status and trace must both give it.
    std::string said;
  };
  // The umask can take bits away from mkdir's mode, so chmod sets the 0755 that the message
  // quotes.
  std::vector<Case> cases = {
      {"open to others", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0755); },
       "has mode 0755; it must be 0700 so that no other user reaches the server: chmod 700 "},
      {"a link", [](const std::string& d) { mkdir((d + ".real").c_str(), 0700); symlink((d + ".real").c_str(), d.c_str()); },
       "is a symbolic link; it must be a real directory"},
      {"a file", [](const std::string& d) { WriteFile(d, ""); }, "is not a directory"},
  };
  // Only root can give a folder to another user.
  if (geteuid() == 0)
    cases.push_back({"user nobody's",
                     [](const std::string& d) { mkdir(d.c_str(), 0700); (void)chown(d.c_str(), 65534, 65534); },
                     "belongs to user 65534, not to you (user 0): set VRN_RUNTIME_DIR to a folder of your own"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first four characters of the name make the path, as in "open-run" or "a li-run", so a
    // new case must differ from the others within them.
    const std::string dir = TestDir() + "/" + std::string(c.name).substr(0, 4) + "-run";
    c.make(dir);
    const std::vector<std::string> env = {"VRN_RUNTIME_DIR=" + dir};
    ChildResult status = RunChild({"vrnctl", "status"}, "", env);
    EXPECT_EQ(status.exitCode, 1);
    // status gives the reason on standard output, while trace gives it on standard error.
    EXPECT_NE(status.out.find("vrnctl: the runtime directory " + dir + " " + c.said), std::string::npos)
        << status.out;
    // The client's seven tones come at once: no server is started or waited for.
    const std::string tones = TestDir() + "/" + std::string(c.name).substr(0, 4) + ".tones";
    // A tone log for each case keeps the count below from including another case's tones.
    ChildResult trace = RunChild({"vrnctl", "trace", "hello"}, "", {env[0], "VRN_TONE_LOG=" + tones});
    EXPECT_EQ(trace.exitCode, 1);
    EXPECT_NE(trace.err.find(c.said), std::string::npos) << trace.err;
    EXPECT_EQ(ReadLines(tones).size(), 7u) << ReadFile(tones);
  }
}

TEST(Vrnctl, StopWithoutServerSaysSo) {
  ChildResult r = RunChild({"vrnctl", "stop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vrnctl: no trace server is running\n");
}

TEST(Vrnctl, StopWritesTheStopRequest) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server));
  ChildResult r = RunChild({"vrnctl", "stop"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Received> got = CollectReceived(&server);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, static_cast<uint32_t>(RQ_STOP_SERVER));
  EXPECT_EQ(got[0].pid, r.pid);
  EXPECT_EQ(got[0].text, "");
}

}  // namespace
