#include "dispatch_loop.h"

#include <stdio.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "clocks.h"
#include "dispatch_sleep.h"
#include "line_record.h"
#include "server_log.h"
#include "trace_sync.h"

namespace {

// One thing to dispatch: a backlog element, or a region's record.
struct Work {
  BacklogItem* item;
  RegionPick pick;
};

struct Loop {
  Loop(DispatchState& s, RequestBacklog* b, const DispatchLoopHooks& h)
      : state(s), backlog(b), hooks(h) {}
  DispatchState& state;
  RequestBacklog* backlog;
  const DispatchLoopHooks& hooks;
  RegionSet regions;
  DispatchSleeper sleeper;
  // Taken off the backlog and not dispatched yet, in key order.
  std::deque<BacklogItem*> pending;
  // Handled in this round, given back after the batch.
  std::vector<BacklogItem*> done;
  std::vector<Work> batch;
  int64_t nextWatchNs = 0;
  // The queue's intake is closed and the regions are: a polite stop drains.
  bool draining = false;
};

bool Dispatch(Loop& l, const Work& w) {
  if (w.item != nullptr) {
    QueueElement& e = w.item->element;
    return DispatchElement(l.state, e.code, static_cast<uint32_t>(e.pid), e.data, e.length,
                           e.truncated, w.item->readNs);
  }
  const VrnRegionRecord& h = w.pick.header;
  uint8_t flags = LINE_FINE_TIME;
  if ((h.flags & VRN_RECORD_ECHO) != 0) flags |= LINE_ECHO;
  const ClientRequest request{h.code,
                              static_cast<uint32_t>(w.pick.region->pid),
                              h.tid,
                              h.stamp,
                              w.pick.text,
                              h.textLength,
                              h.realNs,
                              flags,
                              (h.flags & VRN_RECORD_LOST_REPORT) != 0};
  DispatchClientRequest(l.state, request);
  return false;
}

// A region handed over: read from the next round on, keyed from its place.
void Attach(Loop& l, BacklogItem* item) {
  ReaderRegion* r = item->region;
  item->region = nullptr;
  // Answered here, at its place in the order: the client's records come
  // after everything dispatched so far.
  if (!AnswerRegionAccepted(r)) {
    // The client stopped waiting and sends on the queue.
    ReaderRegionFree(r, false);
    return;
  }
  if (RegionSetFind(&l.regions, r->region) != nullptr) {
    // Handed over again while it is read: the one held goes on.
    ReaderRegionFree(r, false);
    return;
  }
  RegionSetAdd(&l.regions, r, item->key);
  SleeperAdd(&l.sleeper, r);
  RegionSetLimitRoom(&l.regions, DISPATCH_ROOM_BUDGET);
  if (l.hooks.held != nullptr) {
    MutexLock hold(&l.hooks.held->lock);
    l.hooks.held->regions.push_back(r);
  }
}

void Forget(Loop& l, ReaderRegion* r) {
  if (l.hooks.held == nullptr) return;
  MutexLock hold(&l.hooks.held->lock);
  std::vector<ReaderRegion*>& v = l.hooks.held->regions;
  v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

// Regions whose owner has ended and that are written out, and damaged ones.
void LetGoOfFinished(Loop& l) {
  std::vector<ReaderRegion*> finished;
  RegionSetTakeFinished(&l.regions, &finished);
  for (ReaderRegion* r : finished) {
    Forget(l, r);
    SleeperRemove(&l.sleeper, r);
    if (r->damaged) {
      fprintf(stderr,
              "%s vrnserv: the shared memory of process %d holds an unsound record; it is read no "
              "further\n",
              LogTimeStamp().c_str(), static_cast<int>(r->pid));
    } else if (const uint32_t lost = RegionLostRecords(*r)) {
      BeginDispatchBatch(l.state);
      AnnounceEndedWriting(l.state, static_cast<uint32_t>(r->pid), lost);
      EndDispatchBatch(l.state);
    }
    ReaderRegionFree(r);
  }
}

bool HasWork(Loop& l) {
  return l.backlog->queued.load(std::memory_order_acquire) != 0 || RegionSetHasWork(&l.regions) ||
         l.hooks.stopping->load();
}

void Nap() {
  const timespec nap = {0, static_cast<long>(DISPATCH_NAP_US) * 1000};
  nanosleep(&nap, nullptr);
}

// Nothing to do: naps first (a steady sender then finds the dispatcher awake
// and pays no wake-up), then sleeps until woken.
void Idle(Loop& l) {
  const int64_t napsEnd = MonotonicNs() + static_cast<int64_t>(DISPATCH_NAP_WINDOW_US) * 1000;
  while (MonotonicNs() < napsEnd) {
    Nap();
    if (HasWork(l)) return;
  }
  RequestSyncRound(l.state.output->sync);
  if (!BacklogPrepareSleep(l.backlog)) return;
  // Marked asleep, then a last look: a writer that published before the
  // mark is seen now, one after it wakes the sleeper.
  RegionSetSleep(&l.regions, true);
  // Without the backlog's eventfd a push cannot wake the sleep: look again
  // every few milliseconds.
  const int limitMs = l.backlog->wakeFd.load() >= 0 ? -1 : static_cast<int>(DISPATCH_WATCH_MS);
  if (!HasWork(l)) SleeperWait(&l.sleeper, limitMs);
  RegionSetSleep(&l.regions, false);
  BacklogAwake(l.backlog);
  l.nextWatchNs = MonotonicNs() + static_cast<int64_t>(DISPATCH_WATCH_MS) * 1000000;
}

// A polite stop is done: nothing is waiting, published or being written.
bool Drained(Loop& l) {
  // Owners that ended in the middle of a record will not finish it.
  SleeperWait(&l.sleeper, 0);
  return l.pending.empty() && l.backlog->queued.load(std::memory_order_acquire) == 0 &&
         !RegionSetHasWork(&l.regions) && !RegionSetWriting(&l.regions);
}

enum class RoundEnd { Going, Stop, ReadFailed, Drained };

RoundEnd Round(Loop& l) {
  // 1. The backlog, and its bound.
  BacklogItem* taken[DISPATCH_BATCH];
  const size_t room = DISPATCH_BATCH > l.pending.size() ? DISPATCH_BATCH - l.pending.size() : 0;
  int64_t bound = 0;
  bool stopping = false;
  const size_t n = BacklogTakeKeyed(l.backlog, taken, room, &bound, &stopping);
  l.pending.insert(l.pending.end(), taken, taken + n);
  // 2. The regions, and theirs.
  bound = std::min(bound, RegionSetScan(&l.regions));
  // 3. In key order, below the bound; a backlog element first at equal keys.
  l.batch.clear();
  bool attached = false;
  bool readFailed = false;
  while (l.batch.size() < DISPATCH_BATCH) {
    BacklogItem* item = l.pending.empty() ? nullptr : l.pending.front();
    RegionPick pick;
    const bool itemReady = item != nullptr && item->key < bound;
    const bool recordReady = RegionSetPeek(&l.regions, bound, &pick);
    if (!itemReady && !recordReady) break;
    if (itemReady && (!recordReady || item->key <= pick.key)) {
      l.pending.pop_front();
      l.done.push_back(item);
      if (item->kind == BACKLOG_REGION) {
        // Its records may come before anything later than its hand-over:
        // the round ends here, and the next one reads it.
        Attach(l, item);
        attached = true;
        break;
      }
      if (item->kind == BACKLOG_READ_FAILED) {
        readFailed = true;
        break;
      }
      if (item->kind == BACKLOG_INTAKE_CLOSED) {
        // Nothing more comes on the socket; from now on no writer begins a
        // record in a region either.
        l.draining = true;
        RegionSetClose(&l.regions);
        continue;
      }
      l.batch.push_back(Work{item, RegionPick()});
    } else {
      RegionSetTake(&l.regions, pick);
      l.batch.push_back(Work{nullptr, pick});
    }
  }
  // 4. One batch; then the regions' room goes back, after it was written.
  bool end = false;
  bool quit = false;
  if (!l.batch.empty()) {
    BeginDispatchBatch(l.state);
    size_t i = 0;
    for (; i < l.batch.size() && !end; ++i) {
      // A stop element begins the polite stop; what is behind it still counts.
      if (Dispatch(l, l.batch[i]) && (l.hooks.politeStop == nullptr || !l.hooks.politeStop())) {
        quit = true;
      }
      end = quit || l.hooks.stopping->load();
    }
    EndDispatchBatch(l.state);
    // Stopped inside the batch (a command file killed on the way out): the
    // records not handled stay in their regions for the next server.
    for (; i < l.batch.size(); ++i) {
      if (l.batch[i].item == nullptr) RegionSetUntake(&l.regions, l.batch[i].pick);
    }
  }
  RegionSetRelease(&l.regions);
  BacklogRelease(l.backlog, l.done.data(), l.done.size());
  l.done.clear();
  if (readFailed) return RoundEnd::ReadFailed;
  if (quit) return RoundEnd::Drained;
  if (end || stopping || l.hooks.stopping->load()) return RoundEnd::Stop;
  if (l.draining) {
    LetGoOfFinished(l);
    if (Drained(l)) return RoundEnd::Drained;
    // A record begun before the regions were closed is still coming: look
    // again soon (the stop's time limit ends a wait that lasts).
    if (l.batch.empty() && !attached && !RegionSetHasWork(&l.regions)) Nap();
    return RoundEnd::Going;
  }
  // 5. Owners that ended, while busy every DISPATCH_WATCH_MS.
  const int64_t now = MonotonicNs();
  if (now >= l.nextWatchNs) {
    SleeperWait(&l.sleeper, 0);
    // Threads come and go: the lanes in use share the room anew.
    RegionSetLimitRoom(&l.regions, DISPATCH_ROOM_BUDGET);
    l.nextWatchNs = now + static_cast<int64_t>(DISPATCH_WATCH_MS) * 1000000;
  }
  LetGoOfFinished(l);
  // 6. Nothing handed out and nothing waiting for a later round: idle.
  if (l.batch.empty() && !attached && l.pending.empty() && !RegionSetHasWork(&l.regions)) Idle(l);
  return RoundEnd::Going;
}

}  // namespace

uint64_t HeldRegionsUnwritten(HeldRegions* held) {
  MutexLock hold(&held->lock);
  uint64_t n = held->leftAtEnd;
  for (ReaderRegion* r : held->regions) n += RegionUnwritten(r, RQ_TRACE);
  return n;
}

DispatchLoopEnd RunDispatchLoop(DispatchState& state, RequestBacklog* backlog,
                                const DispatchLoopHooks& hooks) {
  // Naps of DISPATCH_NAP_US, not the default slack of 50 us on top of them.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  Loop l(state, backlog, hooks);
  SleeperOpen(&l.sleeper, backlog->wakeFd.load());
  RoundEnd end = RoundEnd::Going;
  while (end == RoundEnd::Going) end = Round(l);
  if (end == RoundEnd::ReadFailed) {
    // The box may stay a long time.
    RequestSyncRound(state.output->sync);
    hooks.readFailed();
  }
  // What the regions still hold stays in them, for the next server.
  if (hooks.held != nullptr) {
    MutexLock hold(&hooks.held->lock);
    hooks.held->leftAtEnd = RegionSetUnwritten(&l.regions, RQ_TRACE);
    hooks.held->regions.clear();
  }
  for (ReaderRegion* r : l.regions.regions) ReaderRegionFree(r);
  l.regions.regions.clear();
  std::vector<BacklogItem*> left(l.pending.begin(), l.pending.end());
  BacklogDiscard(backlog, left.data(), left.size());
  SleeperClose(&l.sleeper);
  if (end == RoundEnd::ReadFailed) return DispatchLoopEnd::ReadFailed;
  return end == RoundEnd::Drained ? DispatchLoopEnd::Drained : DispatchLoopEnd::Stopped;
}
