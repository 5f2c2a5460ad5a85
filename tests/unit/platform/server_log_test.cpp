// The start log: opened fresh for each start, and kept bounded by the server
// while it writes its standard error there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime_dir.h"
#include "server_log.h"
#include "test_files.h"

namespace {

std::string Dir() { return getenv("VRN_TEST_DIR"); }

// Puts `fd` in place of standard error for the test's life.
class StderrOn {
 public:
  explicit StderrOn(int fd) : saved_(dup(2)) { dup2(fd, 2); }
  ~StderrOn() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

void WriteLines(int fd, int count, const std::string& prefix) {
  for (int i = 0; i < count; ++i) {
    const std::string line = prefix + std::to_string(i) + " " + std::string(90, 'x') + "\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
}

TEST(ServerLog, OpenedFreshForEachStartWithItsFirstLine) {
  const std::string path = ServerLogPath();
  EXPECT_EQ(path, RuntimeDirPath() + "/vrnserv.log");
  for (int start = 0; start < 2; ++start) {
    const int fd = OpenServerLogForStart("vrnserv -E");
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
    ASSERT_EQ(write(fd, "why\n", 4), 4);
    close(fd);
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" started by process " + std::to_string(getpid()) + ": vrnserv -E"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "why");
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServerLog, TrimKeepsTheLastQuarterFromALineStart) {
  const std::string path = Dir() + "/trim.log";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  StderrOn redirected(fd);
  WriteLines(2, 100, "early ");
  EXPECT_FALSE(TrimStderrLog(64 * 1024));  // under the limit: left alone
  WriteLines(2, 1000, "line ");
  EXPECT_TRUE(TrimStderrLog(64 * 1024));
  std::vector<std::string> lines = ReadLines(path);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_NE(lines[0].find("[earlier lines of this log were dropped to keep it under 65536 bytes]"),
            std::string::npos);
  EXPECT_EQ(lines[1].rfind("line ", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back().rfind("line 999 ", 0), 0u);
  EXPECT_LE(ReadFile(path).size(), 16u * 1024 + 200);
  // Writers go on at the new end, leaving no hole.
  ASSERT_EQ(write(2, "after\n", 6), 6);
  EXPECT_EQ(ReadLines(path).back(), "after");
  EXPECT_EQ(ReadFile(path).find('\0'), std::string::npos);
  close(fd);
}

TEST(ServerLog, TrimLeavesOtherStandardErrorsAlone) {
  // Without O_APPEND the writers' offset would point past a cut; without
  // reading the tail cannot be kept (a "2>>" of the shell).
  for (int flags : {O_RDWR, O_WRONLY | O_APPEND}) {
    const std::string path = Dir() + "/plain.log";
    const int fd = open(path.c_str(), flags | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    StderrOn redirected(fd);
    WriteLines(2, 1000, "line ");
    EXPECT_FALSE(TrimStderrLog(1024));
    EXPECT_EQ(ReadLines(path).size(), 1000u);
    close(fd);
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  StderrOn toPipe(pipeFds[1]);
  EXPECT_FALSE(TrimStderrLog(0));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
