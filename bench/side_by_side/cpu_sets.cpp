/*
 * Turns a CPU list into a kernel affinity mask, one number or range per pass, and applies it to
 * the calling thread.
 */
#include "cpu_sets.h"

#include <stdlib.h>

bool ParseCpuList(const std::string& list, cpu_set_t* out) {
  CPU_ZERO(out);
  const char* p = list.c_str();
  bool any = false;
  while (*p != '\0') {
    char* end = nullptr;
    long first = strtol(p, &end, 10);
    if (end == p || first < 0) return false;
    long last = first;
    p = end;
    if (*p == '-') {
      last = strtol(p + 1, &end, 10);
      if (end == p + 1 || last < first) return false;
      p = end;
    }
    // Checked before the loop sets bits, since the mask only holds CPUs 0 to CPU_SETSIZE - 1;
    // "2-4" sets 2, 3 and 4.
    if (last >= CPU_SETSIZE) return false;
    for (long c = first; c <= last; ++c) CPU_SET(static_cast<int>(c), out);
    any = true;
    if (*p == ',') ++p;
    else if (*p != '\0') return false;
  }
  return any;
}

bool PinCallingThread(const std::string& list) {
  if (list.empty()) return true;
  cpu_set_t set;
  if (!ParseCpuList(list, &set)) return false;
  return sched_setaffinity(0, sizeof set, &set) == 0;
}
