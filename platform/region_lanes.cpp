#include "region_lanes.h"

#include <string.h>

#include "clocks.h"
#include "futex.h"

namespace {

constexpr uint64_t WRITING = 1;
constexpr uint64_t LOW_BITS = 7;

// Bytes a record of `bytes` takes at `pos`: itself, and the rest of the lane
// before it when it does not fit there.
uint64_t Needed(uint64_t pos, uint32_t bytes, uint32_t laneBytes) {
  const uint64_t tail = laneBytes - (pos & (laneBytes - 1));
  return bytes <= tail ? bytes : tail + bytes;
}

// The bytes past `consumed` that a writer may fill: the server's limit, when
// it set one below the lane's size.
uint64_t Usable(const Region& r) {
  const uint32_t limit = LoadRelaxed(&RegionHeaderOf(r)->roomLimit);
  return limit != 0 && limit < r.laneBytes ? limit : r.laneBytes;
}

}  // namespace

int LaneTake(const Region& r, uint32_t tid) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  const uint32_t shared = RegionSharedLane(r);
  for (uint32_t i = 0; i < shared; ++i) {
    VrnLane* lane = RegionLane(r, i);
    if (LoadRelaxed(&lane->owner) != 0 || !CompareExchange(&lane->owner, 0, tid)) continue;
    // Seen by the server before the lane's first record: that record's time
    // is taken after this.
    uint32_t used = LoadRelaxed(&h->lanesUsed);
    while (used < i + 1 && !CompareExchange(&h->lanesUsed, used, i + 1)) used = LoadRelaxed(&h->lanesUsed);
    return static_cast<int>(i);
  }
  return -1;
}

void LaneGive(const Region& r, uint32_t lane) { StoreRelease(&RegionLane(r, lane)->owner, 0); }

bool LaneLock(const Region& r, uint32_t lane, int64_t timeoutNs) {
  uint32_t* word = &RegionLane(r, lane)->lock;
  if (CompareExchange(word, 0, 1)) return true;
  const int64_t end = timeoutNs < 0 ? -1 : MonotonicNs() + timeoutNs;
  for (;;) {
    if (Exchange(word, 2) == 0) return true;
    int64_t left = -1;
    if (end >= 0) {
      left = end - MonotonicNs();
      if (left <= 0) return false;
    }
    FutexWait(word, 2, left);
  }
}

void LaneUnlock(const Region& r, uint32_t lane) {
  uint32_t* word = &RegionLane(r, lane)->lock;
  if (Exchange(word, 0) == 2) FutexWake(word, 1);
}

bool LaneHasRoom(const Region& r, uint32_t lane, uint32_t bytes) {
  const VrnLane* l = RegionLane(r, lane);
  const uint64_t pos = LoadRelaxed(&l->published) & ~LOW_BITS;
  const uint64_t consumed = LoadAcquire(&l->consumed);
  if (consumed > pos || pos - consumed > r.laneBytes) return false;
  const uint64_t usable = Usable(r);
  return pos - consumed <= usable && Needed(pos, bytes, r.laneBytes) <= usable - (pos - consumed);
}

bool LaneBegin(const Region& r, uint32_t lane, uint32_t bytes, LaneSlot* slot) {
  slot->closed = false;
  VrnLane* l = RegionLane(r, lane);
  uint64_t pos = LoadRelaxed(&l->published) & ~LOW_BITS;
  const uint64_t consumed = LoadAcquire(&l->consumed);
  if (consumed > pos || pos - consumed > r.laneBytes) return false;
  const uint64_t usable = Usable(r);
  if (pos - consumed > usable || Needed(pos, bytes, r.laneBytes) > usable - (pos - consumed)) return false;
  // Marked before anything is written: a process that ends from here to the
  // commit has lost this one record, and the server can tell.
  // The mark before the look at `closed` (both sequentially consistent); the
  // server sets `closed` before it looks at the lanes (RegionSetClose): one
  // of the two sees the other.
  __atomic_store_n(&l->published, pos | WRITING, __ATOMIC_SEQ_CST);
  VrnRegionHeader* h = RegionHeaderOf(r);
  if (__atomic_load_n(&h->closed, __ATOMIC_SEQ_CST) != 0) {
    StoreRelease(&l->published, pos);
    FullFence();
    if (LoadRelaxed(&h->asleep) != 0 && Exchange(&h->asleep, 0) != 0) RegionWakeServer(r);
    slot->closed = true;
    return false;
  }
  unsigned char* data = RegionLaneData(r, lane);
  const uint64_t mask = r.laneBytes - 1;
  const uint64_t tail = r.laneBytes - (pos & mask);
  if (bytes > tail) {
    VrnRegionRecord* pad = reinterpret_cast<VrnRegionRecord*>(data + (pos & mask));
    pad->size = static_cast<uint32_t>(tail);
    pad->kind = VRN_RECORD_PAD;
    pos += tail;
  }
  slot->at = data + (pos & mask);
  slot->start = pos;
  slot->room = bytes;
  return true;
}

uint32_t LaneNextSeq(const Region& r, uint32_t lane) {
  return LoadRelaxed(&RegionLane(r, lane)->nextSeq);
}

void LaneCommit(const Region& r, uint32_t lane, const LaneSlot& slot, uint32_t bytes) {
  VrnLane* l = RegionLane(r, lane);
  StoreRelaxed(&l->nextSeq, LoadRelaxed(&l->nextSeq) + 1);
  StoreRelease(&l->published, slot.start + bytes);
  // The publish before the look at `asleep`; the server sets `asleep` before
  // it looks at the lanes a last time: one of the two sees the other.
  FullFence();
  VrnRegionHeader* h = RegionHeaderOf(r);
  if (LoadRelaxed(&h->asleep) != 0 && Exchange(&h->asleep, 0) != 0) RegionWakeServer(r);
}

bool LaneWaitForRoom(const Region& r, uint32_t lane, uint32_t bytes, int64_t timeoutNs) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  const uint32_t seq = LoadAcquire(&h->spaceSeq);
  FetchAdd(&h->writersWaiting, 1);
  bool room = LaneHasRoom(r, lane, bytes);
  if (!room) {
    // A full lane holds published records; a server asleep is woken for
    // them, but make sure of it before waiting on it.
    if (LoadRelaxed(&h->asleep) != 0 && Exchange(&h->asleep, 0) != 0) RegionWakeServer(r);
    FutexWait(&h->spaceSeq, seq, timeoutNs);
    room = LaneHasRoom(r, lane, bytes);
  }
  FetchSub(&h->writersWaiting, 1);
  return room;
}

uint64_t LanePublished(const Region& r, uint32_t lane, bool* writing) {
  const uint64_t v = __atomic_load_n(&RegionLane(r, lane)->published, __ATOMIC_SEQ_CST);
  if (writing != nullptr) *writing = (v & WRITING) != 0;
  return v & ~LOW_BITS;
}

uint64_t LaneConsumed(const Region& r, uint32_t lane) {
  return LoadAcquire(&RegionLane(r, lane)->consumed);
}

bool LaneReadRecord(const Region& r, uint32_t lane, uint64_t pos, uint64_t end,
                    VrnRegionRecord* header, const char** text) {
  if (pos >= end || (pos & LOW_BITS) != 0 || end - pos < VRN_PAD_RECORD_BYTES) return false;
  const uint64_t mask = r.laneBytes - 1;
  const uint64_t tail = r.laneBytes - (pos & mask);
  const unsigned char* at = RegionLaneData(r, lane) + (pos & mask);
  // A copy, checked: the writer's process could change the record while the
  // server uses it, and only the copy's sizes are relied on.
  VrnRegionRecord h{};
  const uint64_t readable = end - pos < tail ? end - pos : tail;
  memcpy(&h, at, readable < sizeof h ? VRN_PAD_RECORD_BYTES : sizeof h);
  if (h.size < VRN_PAD_RECORD_BYTES || (h.size & LOW_BITS) != 0 || h.size > tail ||
      h.size > end - pos) {
    return false;
  }
  if (h.kind == VRN_RECORD_PAD) {
    if (h.size != tail) return false;
  } else if (h.kind != VRN_RECORD_REQUEST || h.size < VRN_RECORD_HEADER_BYTES ||
             h.textLength > VRN_TEXT_MAX || VrnRecordSize(h.textLength) != h.size) {
    return false;
  }
  *header = h;
  *text = reinterpret_cast<const char*>(at) + VRN_RECORD_HEADER_BYTES;
  return true;
}

void LaneRelease(const Region& r, uint32_t lane, uint64_t pos) {
  StoreRelease(&RegionLane(r, lane)->consumed, pos);
}

void RegionRoomFreed(const Region& r) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  // The new consumed positions before the look at the waiters; a writer
  // counts itself before it looks at them: one of the two sees the other.
  FullFence();
  if (LoadRelaxed(&h->writersWaiting) == 0) return;
  FetchAdd(&h->spaceSeq, 1);
  FutexWake(&h->spaceSeq, INT32_MAX);
}
