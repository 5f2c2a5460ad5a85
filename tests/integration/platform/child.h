// Small helpers for tests that run parts of themselves in forked processes.
#ifndef VRN_TESTS_PLATFORM_CHILD_H
#define VRN_TESTS_PLATFORM_CHILD_H

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Runs `body` in a forked child whose exit status is body's result. The child
// never returns into the test framework.
template <typename Body>
pid_t RunChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit status, or 1000 + signal number when a signal ended it.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Runs `setUp` in a child, which then holds whatever it made until it is
// killed with SIGKILL; returns when that is done. False when setUp failed
// (returned non-zero) or the child did not die of the kill.
template <typename SetUp>
bool RunAndKill(SetUp setUp) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  pid_t pid = RunChild([&] {
    if (setUp() != 0) return 1;
    ssize_t ignored = write(ready[1], "x", 1);
    (void)ignored;
    pause();
    return 0;
  });
  close(ready[1]);
  char c;
  bool made = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  kill(pid, SIGKILL);
  return WaitChild(pid) == 1000 + SIGKILL && made;
}

// The test's own folder (VRN_TEST_DIR), or /tmp when run by hand.
inline std::string TestDir() {
  const char* dir = getenv("VRN_TEST_DIR");
  return dir != nullptr ? dir : "/tmp";
}

// Removes what an earlier run of the same test may have left.
inline void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Blocks until one byte can be read from `fd` (a "go" signal); false on EOF.
inline bool WaitByte(int fd) {
  char c;
  return read(fd, &c, 1) == 1;
}

#endif  // VRN_TESTS_PLATFORM_CHILD_H
