// The server program as a process: its exit codes and tones at start-up, a
// second server, a client that starts the server, and the files at the end
// (every open trace file footed, the global trace file closed without one),
// whether the server is stopped through its queue or by SIGTERM; a view
// filter that leaves the files and the profile alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "event_sem.h"
#include "queue.h"
#include "vrn_protocol.h"
#include "child_process.h"
#include "server_ready.h"
#include "test_files.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Home() { return Env("VRN_SERV"); }
std::string TestDir() { return Env("VRN_TEST_DIR"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Starts `program` with `args`; `unset` names variables the child does not get.
// `set` holds NAME=VALUE entries that replace or add variables.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {}) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartChild(argv, set, unset);
}

// The exit code of child `pid`; -1 when it did not end in time (it is killed).
int WaitExit(pid_t pid, int seconds = 60) { return WaitChildExit(pid, seconds); }

std::string Server() { return Env("VRN_BIN_DIR") + "/vrnserv"; }
std::string Client() { return TestDir() + "/../../tests/ui_test_client"; }

bool SendStop() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  const bool sent = QueueWrite(&q, RQ_STOP_SERVER, nullptr, 0) == QUEUE_OK;
  QueueClose(&q);
  return sent;
}

const char* const FOOTER = "=== end of trace file ===";
const std::string LONG_TAIL(300 - 22, 'x');

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    // Each test starts with a fresh profile and no trace files.
    for (const char* name : {"VRNSERV.INI", "client.trc", "after.trc", "vrn_trc.trc"})
      std::remove((Home() + name).c_str());
    WriteFile(Home() + "footer.ftr", std::string(FOOTER) + "\n");
    std::remove(Env("VRN_TONE_LOG").c_str());
  }
  std::string Tones() { return ReadFile(Env("VRN_TONE_LOG")); }
  // Runs the client and waits for it.
  int RunClient(const std::vector<std::string>& args) { return WaitExit(Spawn(Client(), args)); }
  // Traces into a file of its own and switches global tracing on, then waits
  // until both lines are in their files.
  void TraceIntoFiles() {
    // A 300-character line: the view shows 255 of them, the file all.
    ASSERT_EQ(RunClient({"trace", "client.trc", "hello from the client " + LONG_TAIL}), 0);
    // Global tracing asked for twice stays on, and the line sent right after
    // the requests reaches the file that the window opened for them.
    ASSERT_EQ(RunClient({"dump", "line for the global file"}), 0);
    ASSERT_TRUE(WaitFor([] {
      return ReadFile(Home() + "client.trc").find("hello from the client") != std::string::npos &&
             ReadFile(Home() + "vrn_trc.trc").find("line for the global file") != std::string::npos;
    }));
  }
  void ExpectFilesClosedAsAtExit() {
    const std::vector<std::string> own = Lines(ReadFile(Home() + "client.trc"));
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.front().find("> hello from the client " + LONG_TAIL), std::string::npos) << own.front();
    EXPECT_EQ(own.back(), FOOTER);
    const std::string global = ReadFile(Home() + "vrn_trc.trc");
    EXPECT_NE(global.find("line for the global file"), std::string::npos);
    EXPECT_EQ(global.find(FOOTER), std::string::npos) << global;
  }
};

TEST_F(ServerProcess, HelpAndVersionStartNothing) {
  // A platform that does not exist: had a window been started, Qt would abort.
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=no-such-platform"};
  ChildResult help = RunChild({Server(), "--help"}, "", env, 30);
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: vrnserv [-L]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("VRN_SERV "), std::string::npos);
  EXPECT_NE(help.out.find("3 another server runs"), std::string::npos);
  ChildResult version = RunChild({Server(), "--version"}, "", env, 30);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "vrnserv (Varnel/2) 1.0\n");
  EXPECT_EQ(help.err + version.err, "");
  // Nothing of a server was made: no semaphore, no queue, no profile.
  struct stat st;
  EXPECT_NE(stat((Env("VRN_RUNTIME_DIR") + "/SEM32").c_str(), &st), 0);
  EXPECT_NE(stat((Env("VRN_RUNTIME_DIR") + "/QUEUES").c_str(), &st), 0);
  EXPECT_NE(stat((Home() + "VRNSERV.INI").c_str(), &st), 0);
}

TEST_F(ServerProcess, StartUpFailuresGiveTheirCodeToneAndReason) {
  // A runtime directory that others may enter is refused: no semaphore.
  const std::string openDir = TestDir() + "/open-run";
  mkdir(openDir.c_str(), 0755);
  chmod(openDir.c_str(), 0755);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    const char* tone;  // nullptr: none expected
    std::string said;  // the line on standard error
  };
  const Case cases[] = {
      {"no home directory", {}, {"VRN_SERV="}, 1, nullptr,
       "vrnserv: VRN_SERV is not set; it names the server's home directory (profile, header, footer, "
       "global trace file): export VRN_SERV=DIR (exit code 1)\n"},
      {"no semaphore", {}, {"VRN_RUNTIME_DIR=" + openDir}, 1, "beep 1760 1000",
       "vrnserv: the runtime directory " + openDir + " has mode 0755; it must be 0700 so that no other "
       "user reaches the server: chmod 700 " + openDir + " (exit code 1)\n"},
      {"unknown language letter", {"-Q"}, {}, 2, "beep 256 5000",
       "vrnserv: no language module for the letter 'Q'; start vrnserv with -E for English, or set the "
       "LANGUAGE setting (exit code 2)\n"},
      {"module of -d missing", {"-d"}, {}, 2, "beep 256 5000", "for the letter 'D'"},
      // The letter of a one-character argument is its terminating zero.
      {"one-character argument", {"-"}, {}, 2, "beep 256 5000", "no language module"},
      {"no language modules", {}, {"VRN_MODULE_DIR=" + TestDir() + "/none"}, 2, "beep 1000 2000",
       "no folder of language modules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Env("VRN_TONE_LOG").c_str());
    std::vector<std::string> argv{Server()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildResult r = RunChild(argv, "", c.env, 60);
    EXPECT_EQ(r.exitCode, c.code);
    if (c.tone) {
      EXPECT_NE(Tones().find(c.tone), std::string::npos) << Tones();
    }
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST_F(ServerProcess, LetterArgumentLeavesTheLanguageSettingAlone) {
  // A first run writes the profile with its defaults.
  pid_t server = Spawn(Server(), {});
  ASSERT_TRUE(WaitFor(ServerReady));
  ASSERT_TRUE(SendStop());
  ASSERT_EQ(WaitExit(server), 0);
  // The setting names a language that has no module; the argument's letter
  // is the one used, and the setting stays as it was.
  const std::string profile = Home() + "VRNSERV.INI";
  std::string text = ReadFile(profile);
  const std::size_t at = text.find("\nLANGUAGE=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::size_t value = at + 10;
  const std::size_t end = text.find('\n', value);
  const std::string old = text.substr(value, end - value);
  const std::string changed = old == "#45" ? "#51" : "Q";
  ASSERT_TRUE(old == "#45" || old == "E") << old;
  text.replace(value, end - value, changed);
  WriteFile(profile, text);
  // Without an argument that language is missing: the module's tone and code 2.
  EXPECT_EQ(WaitExit(Spawn(Server(), {})), 2);
  server = Spawn(Server(), {"-e"});
  ASSERT_TRUE(WaitFor(ServerReady));
  ASSERT_TRUE(SendStop());
  EXPECT_EQ(WaitExit(server), 0);
  EXPECT_NE(ReadFile(profile).find("\nLANGUAGE=" + changed + "\n"), std::string::npos);
}

TEST_F(ServerProcess, AViewFilterNeverFiltersTheFilesAndTheProfileStaysAsItWas) {
  pid_t server = Spawn(Server(), {"-E"});
  ASSERT_TRUE(WaitFor(ServerReady));
  ASSERT_TRUE(SendStop());
  ASSERT_EQ(WaitExit(server), 0);
  // A filter that hides every line, and a highlight rule, saved earlier.
  const std::string profile = Home() + "VRNSERV.INI";
  WriteFile(profile, ReadFile(profile) +
                         "[VARNEL VIEW]\nINCLUDE TEXT=no line has this\nHIGHLIGHT 1 TEXT=hello\n");
  const std::string before = ReadFile(profile);
  server = Spawn(Server(), {"-E"});
  ASSERT_TRUE(WaitFor(ServerReady));
  TraceIntoFiles();
  ASSERT_TRUE(SendStop());
  EXPECT_EQ(WaitExit(server), 0);
  ExpectFilesClosedAsAtExit();
  EXPECT_EQ(ReadFile(profile), before);
}

// A home directory that does not exist is a failed start with code 5: the
// server could not work in it, and every default file would land elsewhere.
TEST_F(ServerProcess, HomeThatDoesNotExistIsAFailedStart) {
  const std::string missing = TestDir() + "/no-such-home/";
  const ChildResult run = RunChild({Server(), "-E"}, TestDir(), {"VRN_SERV=" + missing}, 60);
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_NE(run.err.find("vrnserv: the home directory VRN_SERV=" + missing +
                         " cannot be used: No such file or directory"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(ServerReady());
}

TEST_F(ServerProcess, SecondServerEndsWithCode3AndTheFirstKeepsServing) {
  const pid_t first = Spawn(Server(), {"-E"});
  ASSERT_TRUE(WaitFor(ServerReady));
  ChildResult second = RunChild({Server(), "-E"}, "", {}, 60);
  EXPECT_EQ(second.exitCode, 3);
  EXPECT_NE(second.err.find("vrnserv: another trace server owns the queue in " + Env("VRN_RUNTIME_DIR") +
                            "; stop it with vrnctl stop, or give this one another VRN_RUNTIME_DIR (exit code 3)"),
            std::string::npos)
      << second.err;
  // Also when the queue's lock file was deleted: the queue still answers.
  ASSERT_EQ(std::remove((Env("VRN_RUNTIME_DIR") + "/QUEUES/VRNSERV/VRNSERV.QUE.lock").c_str()), 0);
  EXPECT_EQ(WaitExit(Spawn(Server(), {"-E"})), 3);
  EXPECT_TRUE(ServerReady());
  ASSERT_EQ(RunClient({"trace", "after.trc", "still served"}), 0);
  EXPECT_TRUE(WaitFor([] {
    return ReadFile(Home() + "after.trc").find("still served") != std::string::npos;
  }));
  ASSERT_TRUE(SendStop());
  EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(ServerProcess, ClientStartsTheServerAndStopFootsItsFiles) {
  // The client finds "vrnserv" on PATH; this one runs the built server and
  // notes its exit code, since the server is not the test's child.
  const std::string wrapDir = TestDir() + "/wrap";
  mkdir(wrapDir.c_str(), 0700);
  const std::string codeFile = TestDir() + "/server.code";
  WriteFile(wrapDir + "/vrnserv", "#!/bin/sh\n\"" + Server() + "\" \"$@\"\necho $? > \"" +
                                      codeFile + ".tmp\"\nmv \"" + codeFile + ".tmp\" \"" +
                                      codeFile + "\"\n");
  chmod((wrapDir + "/vrnserv").c_str(), 0755);
  setenv("PATH", (wrapDir + ":" + Env("PATH")).c_str(), 1);
  ASSERT_FALSE(ServerReady());
  TraceIntoFiles();
  ASSERT_TRUE(SendStop());
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(codeFile).empty(); }));
  EXPECT_EQ(ReadFile(codeFile), "0\n");
  ExpectFilesClosedAsAtExit();
}

// Runs the server with `env` until a client's line has reached its file,
// then stops it. `*served` says whether the line got there.
ChildResult ServeOneLine(const std::vector<std::string>& env, bool* served) {
  std::remove((Home() + "served.trc").c_str());
  *served = false;
  std::thread driver([&] {
    if (!WaitFor(ServerReady)) return;
    *served = WaitExit(Spawn(Client(), {"trace", "served.trc", "served"})) == 0 && WaitFor([] {
      return ReadFile(Home() + "served.trc").find("> served") != std::string::npos;
    });
    SendStop();
  });
  ChildResult server = RunChild({Server(), "-E"}, "", env, 60);
  driver.join();
  return server;
}

// No display, or one that cannot be reached, and no QT_QPA_PLATFORM: the
// server runs off screen and serves, and says so, instead of Qt aborting.
TEST_F(ServerProcess, WithoutADisplayTheServerRunsOffScreen) {
  for (const char* display : {"", ":97"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    bool served = false;
    const ChildResult server = ServeOneLine(
        {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", std::string("DISPLAY=") + display}, &served);
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_TRUE(served);
    EXPECT_NE(server.err.find("vrnserv: no display could be opened: running off screen\n"),
              std::string::npos)
        << server.err;
  }
}

// A platform named in QT_QPA_PLATFORM whose display is not there, or that
// does not exist: off screen as without a display, with one line that names
// the variable and the fix.
TEST_F(ServerProcess, NamedPlatformWithoutItsDisplayRunsOffScreen) {
  struct Case {
    std::vector<std::string> env;
    std::string said;
  };
  const Case cases[] = {
      {{"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="},
       "vrnserv: QT_QPA_PLATFORM=xcb cannot be used (DISPLAY is not set): running off screen; set "
       "DISPLAY to a display you can reach, or QT_QPA_PLATFORM=offscreen to run without one\n"},
      {{"QT_QPA_PLATFORM=xcb", "DISPLAY=:97", "WAYLAND_DISPLAY="},
       "vrnserv: QT_QPA_PLATFORM=xcb cannot be used (it could not be started: no such platform, or "
       "its display cannot be reached): running off screen;"},
      {{"QT_QPA_PLATFORM=wayland", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + TestDir()},
       "vrnserv: QT_QPA_PLATFORM=wayland cannot be used (no Wayland display: WAYLAND_DISPLAY is not "
       "set and " + TestDir() + "/wayland-0 does not exist): running off screen;"},
      {{"QT_QPA_PLATFORM=no-such-platform", "DISPLAY=", "WAYLAND_DISPLAY="},
       "vrnserv: QT_QPA_PLATFORM=no-such-platform cannot be used (it could not be started: no such "
       "platform, or its display cannot be reached): running off screen;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + c.env[1]);
    bool served = false;
    const ChildResult server = ServeOneLine(c.env, &served);
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_TRUE(served);
    EXPECT_NE(server.err.find(c.said), std::string::npos) << server.err;
  }
  // Started by a client, the line is in the start log, and the client is
  // served at once instead of waiting out its 12 seconds.
  ChildResult client = RunChild({Client(), "trace", "served.trc", "from a client"}, "",
                                {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="}, 60);
  EXPECT_EQ(client.exitCode, 0) << client.err;
  EXPECT_EQ(Tones(), "");
  EXPECT_NE(ReadFile(Env("VRN_RUNTIME_DIR") + "/vrnserv.log").find("QT_QPA_PLATFORM=xcb cannot be used"),
            std::string::npos);
  ASSERT_TRUE(SendStop());
  EXPECT_TRUE(WaitFor([] { return !ServerReady(); }));
}

// A profile of random bytes: the defaults, the bytes kept with the
// [VARNEL] section after them, and one line that counts what could not be
// read.
TEST_F(ServerProcess, RandomByteProfileIsSaidAndServes) {
  std::mt19937 random(25);
  std::string junk(200 * 1024, '\0');
  for (char& b : junk) b = static_cast<char>(random());
  // No line may start like a section, so that none of them can be read.
  for (size_t at = 0; at < junk.size(); at = junk.find('\n', at) + 1) {
    if (junk[at] == '[') junk[at] = 'x';
    if (junk.find('\n', at) == std::string::npos) break;
  }
  size_t lines = 0;
  for (size_t at = 0; at < junk.size(); ++lines) {
    const size_t end = std::min(junk.find('\n', at), junk.size());
    if (junk.find_first_not_of(" \t\r", at) >= end) --lines;  // blank
    at = end + 1;
  }
  const std::string profile = Home() + "VRNSERV.INI";
  WriteFile(profile, junk);
  bool served = false;
  const ChildResult server = ServeOneLine({}, &served);
  EXPECT_EQ(server.exitCode, 0) << server.err;
  EXPECT_TRUE(served);
  EXPECT_NE(server.err.find("vrnserv: the profile " + Home() + "/VRNSERV.INI has " + std::to_string(lines) +
                            " lines that cannot be read; they are kept as they are"),
            std::string::npos)
      << lines << " lines expected\n" << server.err;
  const std::string after = ReadFile(profile);
  EXPECT_EQ(after.compare(0, junk.size(), junk), 0);
  EXPECT_NE(after.find("[VARNEL]\nVERSION=1.0\nFORMAT=$N ($P:$T) [$I] > $M\n", junk.size()), std::string::npos);
  EXPECT_EQ(Tones(), "");
}

TEST_F(ServerProcess, SigtermFootsTheFilesTheSameWay) {
  const pid_t server = Spawn(Server(), {"-E"});
  ASSERT_TRUE(WaitFor(ServerReady));
  TraceIntoFiles();
  ASSERT_EQ(kill(server, SIGTERM), 0);
  EXPECT_EQ(WaitExit(server), 0);
  ExpectFilesClosedAsAtExit();
}

}  // namespace
