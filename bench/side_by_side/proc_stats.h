// What /proc tells about another process: its threads' CPU time, where each
// waits, its resident memory, and which process works in a given folder.
#ifndef VRN_BENCH_PROC_STATS_H
#define VRN_BENCH_PROC_STATS_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ThreadSample {
  pid_t tid = 0;
  std::string comm;          // the thread's name; the program's name when unnamed
  uint64_t cpuNs = 0;        // time on a CPU so far (schedstat, else stat ticks)
  uint64_t startTicks = 0;   // start time after boot, in clock ticks
  long syscall = -1;         // the system call it waits in; -1 while running
};

// One sample of every thread of `pid`, ordered by start time (then tid).
// Empty when the process is gone.
std::vector<ThreadSample> SampleThreads(pid_t pid);

// Name of a system call number for the waits a server shows ("poll",
// "futex", ...); the number itself for others, "running" for -1.
std::string SyscallName(long number);

// Resident set of `pid` in KiB (VmRSS); -1 when the process is gone.
long ResidentKb(pid_t pid);

// The process named `comm` whose working directory is `dir` (resolved); 0 when
// there is none. The server works in its home directory, so this finds the
// bench's own server among others that run on the machine.
pid_t FindProcessIn(const std::string& dir, const std::string& comm);

// True while `pid` exists and is not a zombie.
bool ProcessAlive(pid_t pid);

#endif  // VRN_BENCH_PROC_STATS_H
