#include "thread_priority.h"

#include <errno.h>
#include <sched.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int SERVER_NICE = -5;

// The kernel's struct sched_attr (the C library has no wrapper for it).
struct SchedAttr {
  uint32_t size;
  uint32_t schedPolicy;
  uint64_t schedFlags;
  int32_t schedNice;
  uint32_t schedPriority;
  uint64_t schedRuntime;  // for the fair class: the thread's time slice
  uint64_t schedDeadline;
  uint64_t schedPeriod;
};

bool SetAttr(int nice) {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.schedPolicy = SCHED_OTHER;
  attr.schedNice = nice;
  attr.schedRuntime = THREAD_SLICE_NS;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

void RaiseThreadPriority(void) {
  if (SetAttr(SERVER_NICE)) return;
  // Not allowed to raise the share: the slice alone, at the nice in force.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno == 0 && SetAttr(nice)) return;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), SERVER_NICE) != 0) { /* not allowed */ }
}

