// A snapshot of every process of the machine, read from /proc: process id,
// number of threads, program name and start time, as `ps -e` lists them.
//
// The snapshot has no size limit (it grows with the machine) and is taken in
// one pass over /proc; each process's own record (/proc/PID/stat) is read in
// one read, so its fields belong together. A process that ends while the
// snapshot is taken is left out. A process whose record exists but cannot be
// read (another user's under hidepid=1, for example) is listed with its id,
// 0 threads and no name.
#ifndef VRN_PLATFORM_PROCESS_LIST_H
#define VRN_PLATFORM_PROCESS_LIST_H

#include <stdint.h>

#include <string>
#include <vector>

struct ProcessInfo {
  uint32_t pid = 0;
  uint32_t threads = 0;
  std::string name;          // the short command name ("comm"); "" when unknown
  bool nameKnown = false;    // the record could be read
  bool kernelThread = false; // a kernel thread: no program of its own
  // When the process started, in clock ticks after boot: with the pid, it
  // names one process, since a pid taken again belongs to a later start.
  uint64_t startTime = 0;
  char state = '?';          // 'R', 'S', ... 'Z' for a process that ended but was not reaped
};

// Appends one ProcessInfo per process to *out (emptied first), in the order
// /proc gives them. `procRoot` is the proc file system's mount point ("/proc";
// tests pass a folder of their own). False when the folder cannot be read;
// *out is then empty.
bool TakeProcessSnapshot(std::vector<ProcessInfo>* out, const char* procRoot = "/proc");

// Reads the fields of one /proc/PID/stat text into *info (its pid is left
// alone). False when the text is not such a record.
bool ParseProcessStat(const std::string& stat, ProcessInfo* info);

// The record of process `pid` alone, as a snapshot would list it. False when
// no such process exists or its record cannot be read.
bool ReadProcessInfo(uint32_t pid, ProcessInfo* info, const char* procRoot = "/proc");

// Whether the process that started at `startTime` still runs as `pid`: false
// once it has ended (a zombie included) and when the pid now belongs to
// another process.
bool ProcessRuns(uint32_t pid, uint64_t startTime);

#endif  // VRN_PLATFORM_PROCESS_LIST_H
