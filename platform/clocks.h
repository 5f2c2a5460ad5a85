// The two clocks the system reads, in nanoseconds: CLOCK_MONOTONIC, one
// timeline for every process of the machine (the order of calls), and
// CLOCK_REALTIME (the time of day).
#ifndef VRN_PLATFORM_CLOCKS_H
#define VRN_PLATFORM_CLOCKS_H

#include <stdint.h>
#include <time.h>

inline int64_t ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
inline int64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }
inline int64_t RealtimeNs() { return ClockNs(CLOCK_REALTIME); }

#endif  // VRN_PLATFORM_CLOCKS_H
