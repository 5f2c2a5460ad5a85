// Which stream of one trace file is compared with which of the other: by
// sender name, and among the threads of one name (the threads of a process
// that are not registered themselves carry the process's name) by what they
// wrote, since their ids and their order differ from run to run.
#ifndef VRN_SAMPLE_VRNCTL_STREAM_PAIRS_H
#define VRN_SAMPLE_VRNCTL_STREAM_PAIRS_H

#include <vector>

#include "trace_reading.h"

struct StreamPair {
  const TraceStream* a;  // nullptr: only in b
  const TraceStream* b;  // nullptr: only in a
  bool shared;           // its name has more than one thread in a or b
};

// Every stream of `a` and of `b` in exactly one pair, in the order of a's
// streams, then b's that have no partner. Threads of one name are paired by
// the longest run of equal (masked) lines they begin with, the longest
// first; equal runs in the order the threads appear.
std::vector<StreamPair> PairStreams(const std::vector<TraceStream>& a, const std::vector<TraceStream>& b);

#endif  // VRN_SAMPLE_VRNCTL_STREAM_PAIRS_H
