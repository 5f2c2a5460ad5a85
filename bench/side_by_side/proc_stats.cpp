/*
 * Reads the text files under /proc to describe other processes. A small reader returns a whole
 * file as a string, or an empty one on failure, and the functions above it turn that into "gone",
 * -1 or a skipped entry instead of an error. This matters because a process or thread may end
 * between the directory listing and the read. Thread samples come out in start order, on which the
 * naming of unnamed threads depends. Nothing is kept between calls.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Returns at most 4095 bytes; anything beyond that is cut off without notice, so it suits short
// files and values near the top of longer ones.
std::string ReadSmall(const std::string& path) {
  FILE* f = fopen(path.c_str(), "re");
  if (!f) return "";
  char buffer[4096];
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  return std::string(buffer, n);
}

// Fields of a stat line after the name in parentheses (which may hold blanks):
// fields[0] is the state (field 3 of proc(5)).
std::vector<std::string> StatFields(const std::string& stat, std::string* comm) {
  std::vector<std::string> fields;
  size_t open = stat.find('(');
  // Searched from the end because the name itself may contain a closing parenthesis: "42 (a) b) S
  // 1" gives the name "a) b" and the fields "S" and "1".
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return fields;
  if (comm) *comm = stat.substr(open + 1, close - open - 1);
  size_t p = close + 1;
  while (p < stat.size()) {
    while (p < stat.size() && stat[p] == ' ') ++p;
    size_t q = stat.find(' ', p);
    if (q == std::string::npos) q = stat.size();
    if (q > p) fields.push_back(stat.substr(p, q - p));
    p = q;
  }
  return fields;
}

}  // namespace

std::vector<ThreadSample> SampleThreads(pid_t pid) {
  std::vector<ThreadSample> out;
  std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir) return out;
  // Converts the fallback's clock ticks: at 100 ticks a second one tick is 10,000,000 ns, so 150
  // ticks make 1.5 s.
  const double nsPerTick = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string task = base + "/" + e->d_name;
    ThreadSample s;
    s.tid = static_cast<pid_t>(atoi(e->d_name));
    std::vector<std::string> f = StatFields(ReadSmall(task + "/stat"), &s.comm);
    // Index 19 is the highest one read below, hence at least 20 fields. An empty or broken stat
    // text ends up here as well.
    if (f.size() < 20) continue;  // ended meanwhile
    // utime and stime are fields 14 and 15, starttime 22 (indexes 11, 12, 19 here).
    s.startTicks = strtoull(f[19].c_str(), nullptr, 10);
    unsigned long long runNs = 0;
    std::string sched = ReadSmall(task + "/schedstat");
    // The first number in schedstat is the time on a CPU in nanoseconds, much finer than ticks.
    // The tick sum is used where that file cannot be read.
    if (sscanf(sched.c_str(), "%llu", &runNs) == 1) {
      s.cpuNs = runNs;
    } else {
      double ticks = static_cast<double>(strtoull(f[11].c_str(), nullptr, 10) +
                                         strtoull(f[12].c_str(), nullptr, 10));
      s.cpuNs = static_cast<uint64_t>(ticks * nsPerTick);
    }
    std::string call = ReadSmall(task + "/syscall");
    // The file holds either the word "running" or a line that starts with the call's number, at
    // which atol stops. An unreadable file also gives -1, so -1 does not prove that the thread was
    // on a CPU.
    s.syscall = call.compare(0, 7, "running") == 0 || call.empty() ? -1 : atol(call.c_str());
    out.push_back(s);
  }
  closedir(dir);
  // Directory order is not relied upon. Threads started within the same tick are told apart by
  // tid.
  std::sort(out.begin(), out.end(), [](const ThreadSample& a, const ThreadSample& b) {
    return a.startTicks != b.startTicks ? a.startTicks < b.startTicks : a.tid < b.tid;
  });
  return out;
}

// Compares with the SYS_ constants because the numbers differ between architectures.
std::string SyscallName(long number) {
  switch (number) {
    case -1: return "running";
    case SYS_read: return "read";
    case SYS_poll: return "poll";
    case SYS_ppoll: return "ppoll";
    case SYS_select: return "select";
    case SYS_pselect6: return "pselect6";
    case SYS_epoll_wait: return "epoll_wait";
    case SYS_epoll_pwait: return "epoll_pwait";
    case SYS_futex: return "futex";
    case SYS_recvmsg: return "recvmsg";
    case SYS_recvmmsg: return "recvmmsg";
    case SYS_recvfrom: return "recvfrom";
    case SYS_nanosleep: return "nanosleep";
    case SYS_clock_nanosleep: return "clock_nanosleep";
    case SYS_waitid: return "waitid";
    case SYS_wait4: return "wait4";
    case SYS_fdatasync: return "fdatasync";
    case SYS_fsync: return "fsync";
    case SYS_write: return "write";
    case SYS_writev: return "writev";
    default: return "syscall " + std::to_string(number);
  }
}

long ResidentKb(pid_t pid) {
  std::string status = ReadSmall("/proc/" + std::to_string(pid) + "/status");
  // The leading newline ties the match to the start of a line. The pattern is 7 characters long,
  // so the number is read from just behind the colon; atol skips the blanks and stops before "kB".
  size_t at = status.find("\nVmRSS:");
  if (at == std::string::npos) return -1;
  return atol(status.c_str() + at + 7);
}

// Linux cuts the name in /proc/<pid>/comm to 15 characters, so a longer `comm` finds nothing. The
// first match in directory order is returned.
pid_t FindProcessIn(const std::string& dir, const std::string& comm) {
  char want[PATH_MAX];
  // The cwd link shows a resolved path, so a relative `dir` or one with symbolic links must be
  // resolved before the two strings can be equal.
  if (!realpath(dir.c_str(), want)) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::string name = ReadSmall(base + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name != comm) continue;
    char cwd[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it. It fails for processes that
    // have ended or may not be inspected, and those are passed over.
    ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) continue;
    cwd[n] = '\0';
    if (strcmp(cwd, want) == 0) {
      found = static_cast<pid_t>(atoi(e->d_name));
      break;
    }
  }
  closedir(proc);
  return found;
}

// A zombie still has its /proc entry until its parent waits for it, so the state letter decides
// and not the mere existence of the file.
bool ProcessAlive(pid_t pid) {
  std::vector<std::string> f = StatFields(ReadSmall("/proc/" + std::to_string(pid) + "/stat"), nullptr);
  return !f.empty() && f[0] != "Z" && f[0] != "X";
}
