#include "blocked_task.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// The system call the task sleeps in: the file's first field, which is
// "running" while the task runs and -1 while it is blocked outside a call.
bool InSyscall(pid_t tid, long number, bool* readable) {
  const std::string path = "/proc/" + std::to_string(tid) + "/syscall";
  FILE* f = fopen(path.c_str(), "r");
  *readable = f != nullptr;
  if (f == nullptr) return false;
  char first[32] = {};
  const bool got = fscanf(f, "%31s", first) == 1;
  fclose(f);
  if (!got) return false;
  char* end = nullptr;
  const long n = strtol(first, &end, 10);
  return end != first && *end == '\0' && n == number;
}

}  // namespace

bool WaitUntilBlockedIn(pid_t tid, long number, int timeoutMs) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool readable = false;
    if (InSyscall(tid, number, &readable)) return true;
    if (!readable) return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= timeoutMs) return false;
    // The kernel tells no one when a task goes to sleep: look again shortly.
    const timespec pause = {0, 200 * 1000};
    nanosleep(&pause, nullptr);
  }
}
