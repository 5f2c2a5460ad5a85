// Writing one request into the process's region (protocol/vrn_region.h,
// gClient.connection.region): each thread writes into a lane of its own,
// taken at its first request and given back when it ends (threads beyond
// the lanes share the last one under its lock), so that a write takes no
// lock, no system call and no shared counter while the server keeps up.
// Internal to the client library.
//
// Back-pressure: a lane without room makes the write wait for the server,
// at most 2 seconds in all, then fail; after one such time-out, writes that
// find no room fail at once until one gets through.
#ifndef VRN_CLIENT_REGION_WRITER_H
#define VRN_CLIENT_REGION_WRITER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "client_state.h"
#include "vrn_protocol.h"

// A request's text: `text` (NULL is ""), or `format` with `args` formatted
// as vsnprintf does (at most `maxChars` characters, a NULL format gives "").
struct RegionText {
  const char* text = nullptr;
  const char* format = nullptr;
  va_list* args = nullptr;
  size_t maxChars = VRN_TEXT_MAX;
};

// Where a written request lies: its lane and the position after it.
struct RegionPlace {
  uint32_t lane = 0;
  uint64_t end = 0;
  int64_t monoNs = 0;  // the call's time (CLOCK_MONOTONIC)
  // Not written because the server has let go of the region (it stops): the
  // request must go elsewhere.
  bool closed = false;
};

// Called about every 10 ms while a write waits for room, with the lock-free
// state only; a caller looks there whether the server has ended or a new
// one reads the queue.
using RegionWaitCheck = void (*)();

// Writes request `code` with `text`, the calling thread's id and the local
// time (stamp and CLOCK_REALTIME of one reading) and `flags`
// (VRN_RECORD_ECHO, VRN_RECORD_LOST_REPORT) into the calling thread's lane.
// True when it was written; false when the wait for room timed out (or the
// region went out of use meanwhile, or its server has let go of it:
// `place->closed`). `place` tells where it went. The
// region must be made (regionMade).
bool RegionWrite(uint32_t code, uint8_t flags, const RegionText& text, RegionPlace* place,
                 RegionWaitCheck check);

#endif  // VRN_CLIENT_REGION_WRITER_H
