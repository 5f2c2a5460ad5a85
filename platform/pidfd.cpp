#include "pidfd.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "process_list.h"


int PidfdOpen(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  // Through syscall(): the C library's wrapper is newer than some of the
  // systems we build on. A pidfd is close-on-exec by the kernel's rule.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdSignal(int pidfd, int signal) {
  return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

SignalOutcome SignalSameProcess(pid_t pid, uint64_t startTime, const char* name, int signal) {
  const int fd = PidfdOpen(pid);
  if (fd < 0) return SIGNAL_GONE;
  // The descriptor was opened first: if /proc still shows the process that
  // started at startTime now, it showed it when the descriptor was opened
  // too, so the descriptor holds that process.
  ProcessInfo info;
  SignalOutcome outcome;
  if (!ReadProcessInfo(static_cast<uint32_t>(pid), &info)) {
    outcome = SIGNAL_GONE;
  } else if (info.startTime != startTime || (name != nullptr && info.name != name)) {
    outcome = SIGNAL_NOT_SAME;
  } else if (info.state == 'Z' || info.state == 'X') {
    outcome = SIGNAL_GONE;
  } else if (PidfdSignal(fd, signal)) {
    outcome = SIGNAL_SENT;
  } else {
    outcome = errno == ESRCH ? SIGNAL_GONE : SIGNAL_FAILED;
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return outcome;
}
