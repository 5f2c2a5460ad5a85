#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

void FutexWait(uint32_t* word, uint32_t expected, int64_t timeoutNs) {
  timespec limit{};
  timespec* relative = nullptr;
  if (timeoutNs >= 0) {
    limit.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
    limit.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
    relative = &limit;
  }
  // EAGAIN (the word differed), EINTR and ETIMEDOUT all mean: look again.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, relative, nullptr, 0);
}

void FutexWake(uint32_t* word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}
