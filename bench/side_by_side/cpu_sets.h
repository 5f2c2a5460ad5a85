// CPU lists as taskset and /proc write them ("0-3,8,10-11").
#ifndef VRN_BENCH_CPU_SETS_H
#define VRN_BENCH_CPU_SETS_H

#include <sched.h>

#include <string>

// Parses `list` into `out`. False for an empty or malformed list.
bool ParseCpuList(const std::string& list, cpu_set_t* out);

// Pins the calling thread (and so every thread and process it starts later)
// to `list`; an empty list leaves the affinity as it is. False when the list
// is malformed or the kernel refuses it.
bool PinCallingThread(const std::string& list);

#endif  // VRN_BENCH_CPU_SETS_H
