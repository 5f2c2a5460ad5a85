#include "process_state.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// The kernel's task flag for a thread in do_exit (include/linux/sched.h); the
// value has not changed in the kernel's history.
constexpr unsigned long PF_EXITING_FLAG = 0x4;

// The text of /proc/PID/NAME (cut to the buffer); false when it cannot be read.
bool ReadProc(pid_t pid, const char* name, char* text, size_t size) {
  char path[48];
  snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  return true;
}

// The hexadecimal signal mask after `field` ("SigPnd:") in /proc/PID/status.
unsigned long long Mask(const char* status, const char* field) {
  const char* at = strstr(status, field);
  return at != nullptr ? strtoull(at + strlen(field), nullptr, 16) : 0;
}

}  // namespace

bool ProcessIsEnding(pid_t pid) {
  if (pid <= 0) return false;
  char text[2048];
  // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may
  // hold anything, so the fields are counted from its last ')'.
  if (!ReadProc(pid, "stat", text, sizeof text)) return false;
  const char* end = strrchr(text, ')');
  char state = 0;
  unsigned long flags = 0;
  if (end == nullptr || sscanf(end + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) {
    return false;
  }
  if (state == 'Z' || state == 'X' || (flags & PF_EXITING_FLAG) != 0) return true;
  // Killed a moment ago, before any of its threads has run again: SIGKILL is
  // still pending, for the main thread or the whole process.
  if (!ReadProc(pid, "status", text, sizeof text)) return false;
  const unsigned long long kill = 1ull << (SIGKILL - 1);
  return ((Mask(text, "\nSigPnd:") | Mask(text, "\nShdPnd:")) & kill) != 0;
}
