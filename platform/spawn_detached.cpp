#include "spawn_detached.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// The lookup execvp would do, made before the fork so that the child needs no
// memory of its own.
bool FindProgram(const char* program, std::string* path) {
  if (program == nullptr || program[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  if (strchr(program, '/') != nullptr) {
    *path = program;
    return true;
  }
  const char* search = getenv("PATH");
  if (search == nullptr) search = "/bin:/usr/bin";
  int err = ENOENT;
  for (const char* p = search;; ++p) {
    const char* end = strchr(p, ':');
    if (end == nullptr) end = p + strlen(p);
    std::string dir(p, end);
    std::string candidate = dir.empty() ? program : dir + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) {
        *path = candidate;
        return true;
      }
      err = EACCES;
    }
    if (*end == '\0') break;
    p = end;
  }
  errno = err;
  return false;
}

// Moves a descriptor above 2, so that putting the standard ones in place in
// the child can never overwrite it.
int AboveStd(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void CloseFrom(int first, int limit) {
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd < limit; ++fd) close(fd);
}

}  // namespace

bool SpawnDetached(const char* program, const char* const argv[], int stderrFd, pid_t* pid,
                   const char* const envp[]) {
  const char* const bare[] = {program, nullptr};
  if (argv == nullptr || argv[0] == nullptr) argv = bare;
  std::string path;
  if (!FindProgram(program, &path)) return false;
  const bool keepStderr = isatty(2) == 1;
  struct rlimit files;
  int fdLimit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                    ? static_cast<int>(files.rlim_cur)
                    : 65536;
  struct sigaction dflt;
  memset(&dflt, 0, sizeof(dflt));
  dflt.sa_handler = SIG_DFL;
  sigset_t all, none, old;
  sigfillset(&all);
  sigemptyset(&none);

  int devNull = AboveStd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0) return false;
  // A copy above 2 of the standard error asked for, so that putting 0 and 1
  // in place cannot overwrite it.
  const int errFd = stderrFd >= 0 ? fcntl(stderrFd, F_DUPFD_CLOEXEC, 3) : -1;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(devNull);
    if (errFd >= 0) close(errFd);
    return false;
  }
  pipeFds[0] = AboveStd(pipeFds[0]);
  pipeFds[1] = AboveStd(pipeFds[1]);
  // The middle child tells the grandchild's pid here; the grandchild closes
  // its copy with the other descriptors.
  int pidFds[2];
  if (pipe2(pidFds, O_CLOEXEC) != 0) {
    close(devNull);
    if (errFd >= 0) close(errFd);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  pidFds[0] = AboveStd(pidFds[0]);
  pidFds[1] = AboveStd(pidFds[1]);

  // No handler of the caller may run in the children before they reset them.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    pid_t grandchild = fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int err = errno;
        ssize_t ignored = write(pipeFds[1], &err, sizeof(err));
        (void)ignored;
      } else {
        ssize_t ignored = write(pidFds[1], &grandchild, sizeof(grandchild));
        (void)ignored;
      }
      _exit(grandchild < 0 ? 1 : 0);
    }
    setsid();
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dflt, nullptr);
    dup2(devNull, 0);
    dup2(devNull, 1);
    if (errFd >= 0) {
      dup2(errFd, 2);
    } else if (!keepStderr) {
      dup2(devNull, 2);
    }
    // The error pipe sits at 3 and closes itself on exec; nothing else stays.
    if (pipeFds[1] != 3) dup2(pipeFds[1], 3);
    fcntl(3, F_SETFD, FD_CLOEXEC);
    CloseFrom(4, fdLimit);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), const_cast<char* const*>(argv),
           envp != nullptr ? const_cast<char* const*>(envp) : environ);
    int err = errno;
    ssize_t ignored = write(3, &err, sizeof(err));
    (void)ignored;
    _exit(127);
  }
  int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(devNull);
  if (errFd >= 0) close(errFd);
  close(pipeFds[1]);
  close(pidFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    close(pidFds[0]);
    errno = forkErr;
    return false;
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t started = 0;
  while (read(pidFds[0], &started, sizeof(started)) < 0 && errno == EINTR) {
  }
  close(pidFds[0]);
  // End of file: the exec went through. Otherwise the child's errno.
  int err = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], &err, sizeof(err))) < 0 && errno == EINTR) {
  }
  close(pipeFds[0]);
  if (n == static_cast<ssize_t>(sizeof(err))) {
    errno = err;
    return false;
  }
  if (pid) *pid = started;
  return true;
}
