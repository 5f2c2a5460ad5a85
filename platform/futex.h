// Waiting on a 32-bit word in memory that other processes map too (the
// shared-memory transport's words, protocol/vrn_region.h), and reading and
// writing such words atomically. The words are plain fields of a layout that
// two processes share, so they are reached through these functions, never as
// std::atomic members.
#ifndef VRN_PLATFORM_FUTEX_H
#define VRN_PLATFORM_FUTEX_H

#include <stdint.h>

// Waits while *word == expected, at most `timeoutNs` nanoseconds (negative:
// no limit). Returns when woken, when the word differed on entry, on a signal
// or at the limit; the caller looks at the word again. A shared futex: `word`
// may lie in a mapping of another process.
void FutexWait(uint32_t* word, uint32_t expected, int64_t timeoutNs);

// Wakes up to `count` waiters of `word` (INT32_MAX: all). Any process.
void FutexWake(uint32_t* word, int count);

// Atomic access to shared words.
inline uint32_t LoadAcquire(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint64_t LoadAcquire(const uint64_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint32_t LoadRelaxed(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline uint64_t LoadRelaxed(const uint64_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void StoreRelease(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
inline void StoreRelease(uint64_t* p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
inline void StoreRelaxed(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
inline void StoreRelaxed(uint64_t* p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
inline uint32_t Exchange(uint32_t* p, uint32_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline bool CompareExchange(uint32_t* p, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}
inline uint32_t FetchAdd(uint32_t* p, uint32_t v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline uint32_t FetchSub(uint32_t* p, uint32_t v) { return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST); }
// A full fence: a store before it is seen by everyone before a load after it.
inline void FullFence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

#endif  // VRN_PLATFORM_FUTEX_H
