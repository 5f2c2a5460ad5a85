#include "pid_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

int PidWatchOpen(pid_t pid) {
  if (pid <= 0) return -1;
  // pidfds are close-on-exec by themselves.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool PidWatchEnded(int pidfd) {
  if (pidfd < 0) return true;
  pollfd p = {pidfd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool ProcessHoldsFile(pid_t pid, int fd) {
  struct stat mine;
  if (pid <= 0 || fstat(fd, &mine) != 0) return false;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
  const int dirFd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return false;
  }
  bool held = false;
  while (!held) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    // stat follows the link to the open file itself, wherever it is.
    struct stat theirs;
    if (fstatat(dirfd(dir), entry->d_name, &theirs, 0) != 0) continue;
    held = theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
  }
  closedir(dir);
  return held;
}
