#include "process_state.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// The kernel's task flag for a thread in do_exit (include/linux/sched.h); the
// value has not changed in the kernel's history.
constexpr unsigned long PF_EXITING_FLAG = 0x4;

}  // namespace

bool ProcessIsEnding(pid_t pid) {
  if (pid <= 0) return false;
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may
  // hold anything, so the fields are counted from its last ')'.
  const char* end = strrchr(text, ')');
  char state = 0;
  unsigned long flags = 0;
  if (end == nullptr || sscanf(end + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) {
    return false;
  }
  return state == 'Z' || state == 'X' || (flags & PF_EXITING_FLAG) != 0;
}
