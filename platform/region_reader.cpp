#include "region_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "clocks.h"
#include "futex.h"
#include "pid_watch.h"
#include "region_lanes.h"

namespace {

// The lanes the client has used so far and the shared last one.
uint32_t LanesInUse(const ReaderRegion& r) {
  const uint32_t used = LoadAcquire(&RegionHeaderOf(r.region)->lanesUsed);
  return std::min(used, r.region.laneCount - 1);
}

template <typename Visit>
void ForEachLane(ReaderRegion& r, Visit visit) {
  const uint32_t used = LanesInUse(r);
  for (uint32_t i = 0; i < used; ++i) visit(i, r.lanes[i]);
  const uint32_t shared = RegionSharedLane(r.region);
  visit(shared, r.lanes[shared]);
}

constexpr int64_t KEY_SLACK_NS = 1000000;

// A record's key: its call's time, not before the hand-over, and not after
// `latest` (the time it was found published).
int64_t KeyOf(const ReaderRegion& r, const VrnRegionRecord& h, int64_t latest) {
  return std::min(std::max(h.monoNs, r.attachKey), latest);
}

// Collects what the lane has published: checks each new record and moves
// scanPos past it. False when the lane is damaged.
bool Collect(ReaderRegion& r, uint32_t index, ReaderLane& lane) {
  const uint64_t end = LanePublished(r.region, index);
  if (end < lane.scanPos || end - lane.readPos > r.region.laneBytes) return false;
  if (end != lane.scanPos) lane.collectNs = MonotonicNs();
  while (lane.scanPos < end) {
    VrnRegionRecord h;
    const char* text = nullptr;
    if (!LaneReadRecord(r.region, index, lane.scanPos, end, &h, &text)) return false;
    if (h.kind == VRN_RECORD_REQUEST) {
      // A call's time is read before its record is published, so it cannot
      // lie after this look (but for the clocks' last digits): a writer that
      // says so is broken.
      if (h.monoNs > lane.collectNs + KEY_SLACK_NS) return false;
      // A lane's records are numbered without a gap; a server killed after
      // a batch starts its successor in the middle of the numbers.
      if (lane.seqKnown && h.seq != lane.nextSeq) return false;
      lane.seqKnown = true;
      lane.nextSeq = h.seq + 1;
    }
    lane.scanPos += h.size;
  }
  return true;
}

bool SameFile(const Region& a, const Region& b) {
  struct stat sa, sb;
  return fstat(a.memFd, &sa) == 0 && fstat(b.memFd, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

ReaderRegion* CheckRegionHandover(QueueElement* e, uint32_t* refusal) {
  const int memFd = e->fdCount > 0 ? e->fds[0] : -1;
  const int eventFd = e->fdCount > 1 ? e->fds[1] : -1;
  e->fdCount = 0;
  const int pidFd = PidWatchOpen(e->pid);
  Region region;
  *refusal = RegionReceive(memFd, eventFd, e->pid, e->uid, &region);
  if (*refusal != VRN_REFUSED_NONE) {
    RegionRelease(&region);
    if (pidFd >= 0) close(pidFd);
    return nullptr;
  }
  ReaderRegion* r = new ReaderRegion;
  r->region = region;
  r->pid = e->pid;
  r->pidFd = pidFd;
  // Without a pidfd the process's end cannot be seen: it is read as one that
  // has ended, so that what it holds is written and it is let go of.
  r->ended = pidFd < 0;
  return r;
}

bool AnswerRegionAccepted(ReaderRegion* r) {
  return RegionAnswer(r->region, VRN_ANSWER_ACCEPTED, VRN_REFUSED_NONE, getpid());
}

ReaderRegion* AcceptRegionHandover(QueueElement* e, uint32_t* refusal) {
  ReaderRegion* r = CheckRegionHandover(e, refusal);
  if (r != nullptr && !AnswerRegionAccepted(r)) {
    // The client stopped waiting and sends on the queue.
    ReaderRegionFree(r, false);
    return nullptr;
  }
  return r;
}

void RegionSetAdd(RegionSet* set, ReaderRegion* r, int64_t attachKey) {
  r->attachKey = attachKey;
  r->lanes.assign(r->region.laneCount, ReaderLane());
  for (uint32_t i = 0; i < r->region.laneCount; ++i) {
    ReaderLane& lane = r->lanes[i];
    lane.readPos = lane.scanPos = LaneConsumed(r->region, i);
    // Checked by RegionReceive; the client may have changed it since.
    if ((lane.readPos & 7) != 0 || lane.readPos > LanePublished(r->region, i)) r->damaged = true;
  }
  set->regions.push_back(r);
}

ReaderRegion* RegionSetFind(RegionSet* set, const Region& r) {
  for (ReaderRegion* held : set->regions) {
    if (SameFile(held->region, r)) return held;
  }
  return nullptr;
}

int64_t RegionSetScan(RegionSet* set) {
  // Before anything is looked at: a record whose call returned before this
  // is published by now, so it is found below.
  const int64_t start = MonotonicNs();
  for (ReaderRegion* r : set->regions) {
    if (r->damaged) continue;
    ForEachLane(*r, [&](uint32_t index, ReaderLane& lane) {
      if (!r->damaged && !Collect(*r, index, lane)) r->damaged = true;
    });
  }
  return start;
}

namespace {

// Finds the lane's next request record at readPos (padding before it is
// handed out by itself) and keeps it as the lane's head. False when the lane
// has none collected.
bool Head(ReaderRegion& r, uint32_t index, ReaderLane& lane) {
  if (lane.headKnown) return true;
  while (lane.readPos < lane.scanPos) {
    if (!LaneReadRecord(r.region, index, lane.readPos, lane.scanPos, &lane.head, &lane.headText)) {
      r.damaged = true;
      return false;
    }
    if (lane.head.kind == VRN_RECORD_REQUEST) {
      lane.headKey = KeyOf(r, lane.head, lane.collectNs);
      lane.headKnown = true;
      return true;
    }
    lane.readPos += lane.head.size;
    lane.taken = true;
  }
  return false;
}

}  // namespace

bool RegionSetPeek(RegionSet* set, int64_t limit, RegionPick* pick) {
  ReaderRegion* best = nullptr;
  uint32_t bestLane = 0;
  for (ReaderRegion* r : set->regions) {
    if (r->damaged) continue;
    ForEachLane(*r, [&](uint32_t index, ReaderLane& lane) {
      if (!Head(*r, index, lane) || lane.headKey >= limit) return;
      if (best == nullptr || lane.headKey < best->lanes[bestLane].headKey) {
        best = r;
        bestLane = index;
      }
    });
  }
  if (best == nullptr) return false;
  const ReaderLane& lane = best->lanes[bestLane];
  pick->region = best;
  pick->lane = bestLane;
  pick->pos = lane.readPos;
  pick->key = lane.headKey;
  pick->header = lane.head;
  pick->text = lane.headText;
  return true;
}

void RegionSetTake(RegionSet*, const RegionPick& pick) {
  ReaderLane& lane = pick.region->lanes[pick.lane];
  lane.readPos = pick.pos + pick.header.size;
  lane.headKnown = false;
  lane.taken = true;
}

void RegionSetUntake(RegionSet*, const RegionPick& pick) {
  ReaderLane& lane = pick.region->lanes[pick.lane];
  if (pick.pos < lane.readPos) lane.readPos = pick.pos;
  lane.headKnown = false;
}

void RegionSetRelease(RegionSet* set) {
  for (ReaderRegion* r : set->regions) {
    bool freed = false;
    for (uint32_t index = 0; index < r->region.laneCount; ++index) {
      ReaderLane& lane = r->lanes[index];
      if (!lane.taken) continue;
      LaneRelease(r->region, index, lane.readPos);
      lane.taken = false;
      freed = true;
    }
    if (freed) RegionRoomFreed(r->region);
  }
}

bool RegionSetHasWork(const RegionSet* set) {
  for (ReaderRegion* r : set->regions) {
    if (r->damaged) continue;
    bool work = false;
    ForEachLane(*r, [&](uint32_t index, ReaderLane& lane) {
      work = work || LanePublished(r->region, index) != lane.readPos;
    });
    if (work) return true;
  }
  return false;
}

void RegionSetClose(RegionSet* set) {
  for (ReaderRegion* r : set->regions) {
    __atomic_store_n(&RegionHeaderOf(r->region)->closed, 1, __ATOMIC_SEQ_CST);
  }
}

bool RegionSetWriting(const RegionSet* set) {
  for (ReaderRegion* r : set->regions) {
    if (r->damaged || r->ended) continue;
    bool writing = false;
    ForEachLane(*r, [&](uint32_t index, ReaderLane&) {
      bool w = false;
      LanePublished(r->region, index, &w);
      writing = writing || w;
    });
    if (writing) return true;
  }
  return false;
}

uint64_t RegionUnwritten(ReaderRegion* r, uint32_t code) {
  uint64_t count = 0;
  if (r == nullptr || r->damaged || r->region.base == nullptr) return 0;
  // Every lane, also of a region not in a set yet (it has no ReaderLanes).
  for (uint32_t index = 0; index < r->region.laneCount; ++index) {
    LaneWalkUnwritten(r->region, index, [&](const VrnRegionRecord& h, uint64_t) { count += h.code == code; });
  }
  return count;
}

uint64_t RegionSetUnwritten(RegionSet* set, uint32_t code) {
  uint64_t count = 0;
  for (ReaderRegion* r : set->regions) count += RegionUnwritten(r, code);
  return count;
}

void RegionSetTakeFinished(RegionSet* set, std::vector<ReaderRegion*>* out) {
  auto keep = set->regions.begin();
  for (ReaderRegion* r : set->regions) {
    bool finished = r->damaged;
    if (!finished && r->ended) {
      finished = true;
      for (uint32_t index = 0; index < r->region.laneCount && finished; ++index) {
        const ReaderLane& lane = r->lanes[index];
        finished = !lane.taken && lane.readPos == LanePublished(r->region, index);
      }
    }
    if (finished) {
      out->push_back(r);
    } else {
      *keep++ = r;
    }
  }
  set->regions.erase(keep, set->regions.end());
}

uint32_t RegionLostRecords(const ReaderRegion& r) {
  uint32_t lost = 0;
  for (uint32_t index = 0; index < r.region.laneCount; ++index) {
    bool writing = false;
    LanePublished(r.region, index, &writing);
    lost += writing ? 1 : 0;
  }
  return lost;
}

void RegionSetLimitRoom(RegionSet* set, uint64_t budgetBytes) {
  uint64_t lanes = 0;
  for (ReaderRegion* r : set->regions) {
    if (!r->damaged) lanes += LanesInUse(*r) + 1;  // and the shared one
  }
  if (lanes == 0) return;
  const uint64_t share = budgetBytes / lanes;
  for (ReaderRegion* r : set->regions) {
    if (r->damaged) continue;
    uint32_t limit = 0;  // the whole lane
    if (share < r->region.laneBytes) {
      limit = static_cast<uint32_t>(share < REGION_MIN_ROOM_BYTES ? REGION_MIN_ROOM_BYTES : share);
      if (limit >= r->region.laneBytes) limit = 0;
    }
    uint32_t* word = &RegionHeaderOf(r->region)->roomLimit;
    if (LoadRelaxed(word) != limit) StoreRelaxed(word, limit);
  }
}

void RegionSetSleep(RegionSet* set, bool asleep) {
  for (ReaderRegion* r : set->regions) {
    StoreRelaxed(&RegionHeaderOf(r->region)->asleep, asleep ? 1 : 0);
  }
  // The flags before the last look at the lanes (the writers: their publish
  // before their look at the flag).
  FullFence();
}

void ReaderRegionFree(ReaderRegion* r, bool letGo) {
  if (r == nullptr) return;
  if (letGo && r->region.base != nullptr) {
    VrnRegionHeader* h = RegionHeaderOf(r->region);
    StoreRelease(&h->closed, 1);
    // Writers waiting for room look at `closed`.
    FetchAdd(&h->spaceSeq, 1);
    FutexWake(&h->spaceSeq, INT32_MAX);
  }
  RegionRelease(&r->region);
  if (r->pidFd >= 0) close(r->pidFd);
  delete r;
}
