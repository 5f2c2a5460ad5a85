// The lanes of a region (protocol/vrn_region.h): taking and giving back a
// lane, writing one record into it, waiting for room, and reading a record
// back. Every writing function is for the one thread that holds the lane:
// its owner, or for the shared lane the holder of its lock.
#ifndef VRN_PLATFORM_REGION_LANES_H
#define VRN_PLATFORM_REGION_LANES_H

#include <stdint.h>

#include "region.h"

// --- Writers (the client process) ---

// Takes a free lane for thread `tid` (any lane but the shared last one) and
// notes it in the header's lanesUsed: its index, or -1 when none is free (the
// thread then writes into the shared lane, under LaneLock).
int LaneTake(const Region& r, uint32_t tid);
// Gives the lane back (the thread ends); what it wrote stays in it, and the
// next thread that takes it writes after that.
void LaneGive(const Region& r, uint32_t lane);

// The shared lane's lock: waits at most `timeoutNs` (negative: no limit).
// False when the time ran out.
bool LaneLock(const Region& r, uint32_t lane, int64_t timeoutNs);
void LaneUnlock(const Region& r, uint32_t lane);

// Where a record being written goes.
struct LaneSlot {
  unsigned char* at = nullptr;  // its first byte
  uint64_t start = 0;           // its position
  uint32_t room = 0;            // bytes it may take at most
  bool closed = false;          // LaneBegin found the region closed
};

// True when the lane has room now for a record of `bytes` (the record and,
// when it would not fit before the lane's end, the padding up to it).
bool LaneHasRoom(const Region& r, uint32_t lane, uint32_t bytes);

// Begins a record of at most `bytes` (a multiple of 8, at most
// VRN_RECORD_MAX_BYTES): when there is room, marks the lane as being written,
// pads up to the lane's end when the record does not fit before it, and
// fills `slot`. False, with nothing changed, when there is no room. False
// with `slot->closed` set when the server has let go of the region: the
// writer looks at `closed` after marking the lane, so that a server that
// sets `closed` and then looks at the lanes either sees the mark (and the
// record will come) or is sure that no record will: the mark is taken back,
// the server is woken when it sleeps, and the request must go elsewhere.
bool LaneBegin(const Region& r, uint32_t lane, uint32_t bytes, LaneSlot* slot);

// The lane's next record number, for the record being written (LaneCommit
// counts it).
uint32_t LaneNextSeq(const Region& r, uint32_t lane);

// Publishes the record begun in `slot`, whose header and text the caller has
// written, `bytes` long (its size field; at most what LaneBegin reserved).
// From now on the server may read it. Wakes the server when it sleeps.
void LaneCommit(const Region& r, uint32_t lane, const LaneSlot& slot, uint32_t bytes);

// One wait for room for `bytes`: counts itself among the waiting writers,
// looks again, and sleeps until the server frees room, at most `timeoutNs`.
// True when there is room afterwards.
bool LaneWaitForRoom(const Region& r, uint32_t lane, uint32_t bytes, int64_t timeoutNs);

// --- The reader (the server) ---

// The lane's published end (the low bits masked) and whether a record is
// being written after it.
uint64_t LanePublished(const Region& r, uint32_t lane, bool* writing = nullptr);
uint64_t LaneConsumed(const Region& r, uint32_t lane);

// The record at `pos`, when the lane's published end `end` lies beyond it:
// copies its header into `header` and points `text` at its text, after
// checking the copy: the record lies whole in [pos, end) and in the lane, its
// size and kind are sound, a request's text (textLength bytes and a NUL)
// fits, a PAD reaches the lane's end. False when it does not: the lane is
// damaged. The text is the writer's memory: use textLength bytes of it.
bool LaneReadRecord(const Region& r, uint32_t lane, uint64_t pos, uint64_t end,
                    VrnRegionRecord* header, const char** text);

// Calls `f(header, pos)` for each request in `lane` that the server has not
// written (from `consumed` to `published`), in order; returns the position
// after the last sound record (the consumed one when the lane holds nothing
// sound). Either side may use it: the reader to count what is left, the
// writer to send it elsewhere.
template <typename F>
uint64_t LaneWalkUnwritten(const Region& r, uint32_t lane, F f) {
  const uint64_t end = LanePublished(r, lane);
  uint64_t pos = LaneConsumed(r, lane);
  if (pos > end || end - pos > r.laneBytes) return pos;  // nothing sound to read
  while (pos < end) {
    VrnRegionRecord h;
    const char* text = nullptr;
    if (!LaneReadRecord(r, lane, pos, end, &h, &text)) break;
    if (h.kind == VRN_RECORD_REQUEST) f(h, pos);
    pos += h.size;
  }
  return pos;
}

// Everything before `pos` is written: the writer may reuse its room. Call
// RegionRoomFreed once after the lanes of a batch.
void LaneRelease(const Region& r, uint32_t lane, uint64_t pos);
// Wakes the writers that wait for room, when any do.
void RegionRoomFreed(const Region& r);

#endif  // VRN_PLATFORM_REGION_LANES_H
