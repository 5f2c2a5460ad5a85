// A detached start: the started program keeps nothing of the caller but its
// environment and arguments, and is nobody's child that the caller must reap.
#include "spawn_detached.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "scratch_dir.h"

namespace {

std::string ProbeDir() {
  std::string probe = SPAWN_PROBE;
  return probe.substr(0, probe.rfind('/'));
}

// Waits for the probe's report and reads it as "key value" lines.
std::map<std::string, std::string> ReadReport(const std::string& path) {
  std::map<std::string, std::string> report;
  for (int i = 0; i < 2000 && access(path.c_str(), F_OK) != 0; ++i) usleep(10 * 1000);
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    size_t space = line.find(' ');
    report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return report;
}

TEST(SpawnDetachedTest, ProgramRunsAloneInItsOwnSession) {
  std::string report = TestFolder() + "/probe.report";
  unlink(report.c_str());
  std::string path = ProbeDir() + ":" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);

  // What a caller may carry that the program must not get: an inheritable
  // descriptor, an ignored signal, a blocked one.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GT(leaked, 2);
  signal(SIGUSR1, SIG_IGN);
  bool started = false;
  std::thread caller([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const char* const argv[] = {"platform_spawn_probe", report.c_str(), "two words", "x", nullptr};
    started = SpawnDetached("platform_spawn_probe", argv);
  });
  caller.join();
  signal(SIGUSR1, SIG_DFL);
  close(leaked);
  ASSERT_TRUE(started);

  std::map<std::string, std::string> r = ReadReport(report);
  ASSERT_FALSE(r.empty()) << "the probe wrote no report";
  pid_t pid = atoi(r["pid"].c_str());
  EXPECT_NE(pid, getpid());
  EXPECT_NE(atoi(r["ppid"].c_str()), getpid());
  EXPECT_EQ(atoi(r["sid"].c_str()), pid);
  EXPECT_NE(getsid(0), pid);
  EXPECT_EQ(r["fds"], "0 1 2");
  EXPECT_EQ(r["blocked"], "0");
  EXPECT_EQ(r["usr1"], "default");
  EXPECT_EQ(r["stdin"], "null");
  EXPECT_EQ(r["stdout"], "null");
  if (!isatty(2)) {
    EXPECT_EQ(r["stderr"], "null");
  }
  EXPECT_EQ(r["args"], "two words|x");
  // Nothing for the caller to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnDetachedTest, StandardErrorGoesWhereTheCallerSays) {
  const std::string log = TestFolder() + "/spawn.log";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GT(fd, 2);
  const std::string report = TestFolder() + "/probe-err.report";
  unlink(report.c_str());
  const std::string probe = SPAWN_PROBE;
  const char* const probeArgv[] = {"platform_spawn_probe", report.c_str(), nullptr};
  ASSERT_TRUE(SpawnDetached(probe.c_str(), probeArgv, fd));
  std::map<std::string, std::string> r = ReadReport(report);
  EXPECT_EQ(r["fds"], "0 1 2");  // the log is its standard error, and no more
  EXPECT_EQ(r["stderr"], "other");
  const char* const shArgv[] = {"sh", "-c", "echo 'why it failed' >&2", nullptr};
  ASSERT_TRUE(SpawnDetached("/bin/sh", shArgv, fd));
  // The caller's descriptor stays its own and open.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
  std::string text;
  for (int i = 0; i < 2000 && text.empty(); ++i) {
    usleep(10 * 1000);
    std::ifstream in(log);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "why it failed");
}

TEST(SpawnDetachedTest, ProgramThatCannotRunIsReported) {
  std::string plain = TestFolder() + "/not-executable";
  std::ofstream(plain) << "data\n";
  chmod(plain.c_str(), 0644);
  struct Case {
    const char* program;
    int err;
  } cases[] = {
      {"vrn-no-such-program", ENOENT},
      {"/nonexistent/dir/program", ENOENT},
      {plain.c_str(), EACCES},
  };
  for (const Case& c : cases) {
    const char* const argv[] = {c.program, nullptr};
    errno = 0;
    EXPECT_FALSE(SpawnDetached(c.program, argv)) << c.program;
    EXPECT_EQ(errno, c.err) << c.program;
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
