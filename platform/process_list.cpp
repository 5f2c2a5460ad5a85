#include "process_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

namespace {

// The kernel's task flag of a kernel thread (PF_KTHREAD in its sched.h).
constexpr unsigned long TASK_FLAG_KTHREAD = 0x00200000;

// A directory entry of /proc that names a process: digits only, a value that
// fits a process id.
bool ProcessIdOf(const char* name, uint32_t* pid) {
  if (name[0] < '1' || name[0] > '9') return false;
  unsigned long long value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0x7FFFFFFF) return false;
  }
  *pid = static_cast<uint32_t>(value);
  return true;
}

enum ReadResult { READ_OK, READ_GONE, READ_REFUSED };

// The whole of PID/stat below `dir`.
ReadResult ReadStat(int dir, const char* pidName, std::string* text) {
  std::string path = std::string(pidName) + "/stat";
  const int fd = openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ESRCH) ? READ_GONE : READ_REFUSED;
  text->clear();
  char buffer[1024];
  ReadResult result = READ_OK;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A process that ended after the open reads as ESRCH.
    if (n < 0) result = errno == ESRCH ? READ_GONE : READ_REFUSED;
    break;
  }
  close(fd);
  return result;
}

}  // namespace

bool ParseProcessStat(const std::string& stat, ProcessInfo* info) {
  // "PID (COMM) STATE PPID ...": the name may itself hold blanks and
  // parentheses, so it ends at the last ')'.
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // Fields after the name, counted from 3 (the state): flags is field 9,
  // num_threads field 20, starttime field 22.
  const char* p = stat.c_str() + close + 1;
  unsigned long flags = 0;
  long threads = -1;
  unsigned long long started = 0;
  char state = '?';
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0' || *p == '\n') return false;
    if (field == 3) state = *p;
    if (field == 9) flags = strtoul(p, nullptr, 10);
    if (field == 20) threads = strtol(p, nullptr, 10);
    if (field == 22) started = strtoull(p, nullptr, 10);
    while (*p && *p != ' ' && *p != '\n') ++p;
  }
  if (threads < 0) return false;
  info->name = stat.substr(open + 1, close - open - 1);
  info->threads = static_cast<uint32_t>(threads);
  info->startTime = started;
  info->state = state;
  info->kernelThread = (flags & TASK_FLAG_KTHREAD) != 0;
  info->nameKnown = true;
  return true;
}

bool ReadProcessInfo(uint32_t pid, ProcessInfo* info, const char* procRoot) {
  const int dir = open(procRoot ? procRoot : "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  std::string stat;
  const bool read = ReadStat(dir, std::to_string(pid).c_str(), &stat) == READ_OK;
  close(dir);
  ProcessInfo found;
  found.pid = pid;
  if (!read || !ParseProcessStat(stat, &found)) return false;
  *info = std::move(found);
  return true;
}

bool ProcessRuns(uint32_t pid, uint64_t startTime) {
  ProcessInfo info;
  if (!ReadProcessInfo(pid, &info)) return false;
  // A zombie ('Z') or a process being taken down ('X') has ended: its
  // record lasts only until it is reaped.
  return info.startTime == startTime && info.state != 'Z' && info.state != 'X';
}

bool TakeProcessSnapshot(std::vector<ProcessInfo>* out, const char* procRoot) {
  out->clear();
  DIR* d = opendir(procRoot ? procRoot : "/proc");
  if (d == nullptr) return false;
  const int dir = dirfd(d);
  std::string stat;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    ProcessInfo info;
    if (!ProcessIdOf(e->d_name, &info.pid)) continue;
    switch (ReadStat(dir, e->d_name, &stat)) {
      case READ_GONE: continue;
      case READ_REFUSED: break;  // it exists, but says nothing about itself
      case READ_OK:
        if (!ParseProcessStat(stat, &info)) {
          const uint32_t pid = info.pid;
          info = ProcessInfo();
          info.pid = pid;
        }
        break;
    }
    out->push_back(std::move(info));
  }
  const bool ok = errno == 0;
  closedir(d);
  if (!ok) out->clear();
  return ok;
}
