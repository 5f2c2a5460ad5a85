/* Per-call timing shared by the call-cost benches of this system and of the
 * in-process tracers beside it (C and C++), so that both are measured the
 * same way: CLOCK_MONOTONIC read before and after each call, the median cost
 * of an empty pair of readings taken off, and quantiles over all calls.
 *
 * The caller owns every array it passes; nothing here allocates except
 * CallQuantiles, which sorts a copy it frees itself. */
#ifndef VRN_BENCH_CALL_TIMER_H
#define VRN_BENCH_CALL_TIMER_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static inline uint64_t CallClockNs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

/* Spins until CLOCK_MONOTONIC reaches `ns`: the pacing of one call per gap
 * without a sleep, whose wake-up would be measured with the call. */
static inline void CallSpinUntil(uint64_t ns) {
  while (CallClockNs() < ns) {
  }
}

static inline int CallCompareU64(const void* a, const void* b) {
  const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
  return x < y ? -1 : x > y;
}

/* The median of `n` empty pairs of clock readings: what every timed call
 * carries beside its own cost. */
static inline uint64_t CallTimerOverheadNs(void) {
  enum { PAIRS = 20001 };
  static uint64_t d[PAIRS];
  for (int i = 0; i < PAIRS; ++i) {
    const uint64_t t = CallClockNs();
    d[i] = CallClockNs() - t;
  }
  qsort(d, PAIRS, sizeof d[0], CallCompareU64);
  return d[PAIRS / 2];
}

struct CallFigures {
  double p50, p99, p999, max, mean; /* ns, the timer's cost taken off */
};

/* Quantiles of `n` per-call times (ns, as measured) less `overhead`, each
 * clamped at 0. */
static inline struct CallFigures CallQuantiles(const uint64_t* ns, size_t n, uint64_t overhead) {
  struct CallFigures f = {0, 0, 0, 0, 0};
  if (n == 0) return f;
  uint64_t* v = (uint64_t*)malloc(n * sizeof *v);
  if (v == NULL) return f;
  memcpy(v, ns, n * sizeof *v);
  qsort(v, n, sizeof *v, CallCompareU64);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (double)v[i];
#define CALL_AT(q) ((double)v[(size_t)((q) * (double)(n - 1) + 0.5)])
#define CALL_NET(x) ((x) > (double)overhead ? (x) - (double)overhead : 0.0)
  f.p50 = CALL_NET(CALL_AT(0.5));
  f.p99 = CALL_NET(CALL_AT(0.99));
  f.p999 = CALL_NET(CALL_AT(0.999));
  f.max = CALL_NET((double)v[n - 1]);
  f.mean = CALL_NET(sum / (double)n);
#undef CALL_AT
#undef CALL_NET
  free(v);
  return f;
}

/* One figures line for side_by_side/summary.py: "R<TAB>key<TAB>p50_ns=..."
 * without the line's end, so that a caller can add fields. */
static inline void CallPrintFigures(const char* key, struct CallFigures f, size_t calls, uint64_t overhead) {
  printf("R\t%s\tp50_ns=%.0f\tp99_ns=%.0f\tp999_ns=%.0f\tmax_ns=%.0f\tmean_ns=%.1f\tcalls=%zu\ttimer_ns=%llu", key,
         f.p50, f.p99, f.p999, f.max, f.mean, calls, (unsigned long long)overhead);
}

#endif /* VRN_BENCH_CALL_TIMER_H */
