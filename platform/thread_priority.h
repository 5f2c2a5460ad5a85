// The foreground-server priority class of the server's queue threads (the
// reader and the dispatcher), on Linux's fair scheduler.
#ifndef VRN_PLATFORM_THREAD_PRIORITY_H
#define VRN_PLATFORM_THREAD_PRIORITY_H

// A larger share of the CPU than ordinary threads (nice -5) and a short time
// slice (THREAD_SLICE_NS), so that the calling thread, when woken, runs at
// once instead of waiting for the slice of whatever else runs on its CPU (a
// window thread laying out lines, a build). Each part is asked for once; a
// part that the system refuses (nice below 0 needs CAP_SYS_NICE; kernels
// before 6.12 have no slice of their own for a thread) is left out, silently.
void RaiseThreadPriority(void);

constexpr unsigned long long THREAD_SLICE_NS = 100000;

#endif  // VRN_PLATFORM_THREAD_PRIORITY_H
