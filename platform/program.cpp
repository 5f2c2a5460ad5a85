/*
 * Starts a child program with chosen descriptors and signal settings, and waits for its end, with
 * an optional time limit. StartProgram takes its attributes from InitProgramSpawnAttr, adds file
 * actions, which the child performs in the order they were added, and returns 0 or an error
 * number. WaitProgram collects the child through Reap and turns its status into a number with
 * ResultOf.
 */
#include "program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace {

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An exit code of 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int ResultOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// waitpid without being cut short by a signal.
pid_t Reap(pid_t pid, int* status, int options) {
  pid_t got;
  while ((got = waitpid(pid, status, options)) < 0 && errno == EINTR) {
  }
  return got;
}

}  // namespace

void InitProgramSpawnAttr(posix_spawnattr_t* attr, bool ownGroup) {
  posix_spawnattr_init(attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // A child would otherwise inherit blocked and ignored signals from this process.
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attr, flags);
}

int StartProgram(const char* const argv[], const ProgramIo& io, pid_t* pid) {
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return ENOENT;
  posix_spawnattr_t attr;
  InitProgramSpawnAttr(&attr, io.ownGroup);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io.input == PROGRAM_DEV_NULL) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (io.input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, io.input, 0);
  }
  if (io.output == PROGRAM_DEV_NULL) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Must come after the dup2 above, or io.input would be closed before it is copied.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  int rc = posix_spawnp(&child, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0 && pid != nullptr) *pid = child;
  return rc;
}

int WaitProgram(pid_t pid, int timeoutMs) {
  int status = 0;
  if (timeoutMs < 0) return Reap(pid, &status, 0) == pid ? ResultOf(status) : -1;
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    pid_t got = Reap(pid, &status, WNOHANG);
    if (got == pid) return ResultOf(status);
    if (got < 0) return -1;
    // Checked after the wait, so a timeout of 0 still collects a finished child. The wait after
    // SIGKILL keeps it from remaining a zombie.
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      Reap(pid, &status, 0);
      return -1;
    }
    timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}
