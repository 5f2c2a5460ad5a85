#include "request_backlog.h"

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "clocks.h"
#include "vrn_protocol.h"

namespace {
// Enough buffers for the reader and one batch of the dispatcher; a burst
// beyond that is given back to the allocator once handled.
constexpr size_t SPARE_KEPT = 1024;

void Wake(RequestBacklog* b) {
  const int fd = b->wakeFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

// What a used buffer may still hold: a region not taken over, descriptors
// of a hand-over.
void Empty(BacklogItem* item) {
  ReaderRegionFree(item->region);
  item->region = nullptr;
  for (uint32_t i = 0; i < item->element.fdCount; ++i) close(item->element.fds[i]);
  item->element.fdCount = 0;
}

// The trace requests that `item` carries: one for an RQ_TRACE element; for a
// region handed over and not read yet, those it holds.
uint64_t ElementTraces(const BacklogItem& item) {
  return item.kind == BACKLOG_ELEMENT && item.element.code == RQ_TRACE ? 1 : 0;
}
uint64_t RegionTraces(const BacklogItem& item) {
  return item.kind == BACKLOG_REGION ? RegionUnwritten(item.region, RQ_TRACE) : 0;
}

// `item`'s trace requests will never be handled.
void CountUnhandled(RequestBacklog* b, const BacklogItem& item) {
  const uint64_t inRegion = RegionTraces(item);
  b->unhandledRegionTraces.fetch_add(inRegion);
  b->unhandledTraces.fetch_add(ElementTraces(item) + inRegion);
}

// Up to `max` of the oldest items into `out`; their count.
size_t TakeFront(RequestBacklog* b, BacklogItem** out, size_t max) EXCLUSIVE_LOCKS_REQUIRED(b->lock) {
  size_t n = 0;
  while (n < max && !b->items.empty()) {
    out[n++] = b->items.front();
    b->items.pop_front();
  }
  b->queued.store(b->items.size(), std::memory_order_release);
  return n;
}
}  // namespace

BacklogItem* BacklogAcquire(RequestBacklog* b) {
  BacklogItem* item = nullptr;
  BacklogAcquireMany(b, &item, 1);
  return item;
}

void BacklogAcquireMany(RequestBacklog* b, BacklogItem** out, size_t count) {
  size_t i = 0;
  {
    MutexLock guard(&b->lock);
    for (; i < count && !b->spare.empty(); ++i) {
      out[i] = b->spare.back();
      b->spare.pop_back();
      out[i]->kind = BACKLOG_ELEMENT;
      out[i]->readNs = 0;
      out[i]->key = 0;
    }
  }
  for (; i < count; ++i) out[i] = new BacklogItem;
}

void BacklogRelease(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  for (size_t k = 0; k < count; ++k) Empty(items[k]);
  size_t i = 0;
  {
    MutexLock guard(&b->lock);
    for (; i < count && b->spare.size() < SPARE_KEPT; ++i) b->spare.push_back(items[i]);
  }
  for (; i < count; ++i) delete items[i];
}

void BacklogDiscard(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  for (size_t i = 0; i < count; ++i) CountUnhandled(b, *items[i]);
  BacklogRelease(b, items, count);
}

bool BacklogPush(RequestBacklog* b, BacklogItem* item) { return BacklogPushMany(b, &item, 1); }

bool BacklogPushMany(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  size_t done = 0;
  while (done < count) {
    bool stopped;
    bool wasEmpty = false;
    bool wake = false;
    {
      MutexLock guard(&b->lock);
      while (!b->stopping && b->items.size() >= BACKLOG_CAPACITY) b->notFull.Wait(&b->lock);
      stopped = b->stopping;
      if (!stopped) {
        wasEmpty = b->items.empty();
        // Read under the lock: later than any keyed take before this push.
        const int64_t key = MonotonicNs();
        for (; done < count && b->items.size() < BACKLOG_CAPACITY; ++done) {
          items[done]->key = key;
          b->items.push_back(items[done]);
        }
        b->queued.store(b->items.size(), std::memory_order_release);
        wake = b->consumerSleeping;
        b->consumerSleeping = false;
      }
    }
    if (stopped) {
      BacklogDiscard(b, items + done, count - done);
      return false;
    }
    if (wasEmpty) b->notEmpty.Signal();
    if (wake) Wake(b);
  }
  return true;
}

bool BacklogPushSessionEnded(RequestBacklog* b, uint16_t sessionId, uint16_t resultCode) {
  BacklogItem* item = BacklogAcquire(b);
  item->kind = BACKLOG_ELEMENT;
  item->element.code = RQ_SESSION_ENDED;
  item->element.pid = 0;
  item->element.uid = 0;
  item->element.truncated = false;
  VrnSessionNotice notice{sessionId, resultCode};
  memcpy(item->element.data, &notice, sizeof notice);
  item->element.length = sizeof notice;
  return BacklogPush(b, item);
}

size_t BacklogTake(RequestBacklog* b, BacklogItem** out, size_t max, bool wait) {
  bool wasFull;
  size_t n = 0;
  {
    MutexLock guard(&b->lock);
    if (wait) {
      while (!b->stopping && b->items.empty()) b->notEmpty.Wait(&b->lock);
    }
    wasFull = b->items.size() >= BACKLOG_CAPACITY;
    n = TakeFront(b, out, max);
  }
  if (wasFull && n > 0) b->notFull.SignalAll();
  return n;
}

size_t BacklogTakeKeyed(RequestBacklog* b, BacklogItem** out, size_t max, int64_t* bound,
                        bool* stopping) {
  bool wasFull;
  size_t n = 0;
  {
    MutexLock guard(&b->lock);
    wasFull = b->items.size() >= BACKLOG_CAPACITY;
    n = TakeFront(b, out, max);
    *bound = b->items.empty() ? MonotonicNs() : b->items.front()->key;
    *stopping = b->stopping;
  }
  if (wasFull && n > 0) b->notFull.SignalAll();
  return n;
}

bool BacklogOpenWakeup(RequestBacklog* b) {
  if (b->wakeFd.load() >= 0) return true;
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  b->wakeFd.store(fd, std::memory_order_release);
  return true;
}

bool BacklogPrepareSleep(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  if (b->stopping || !b->items.empty()) return false;
  b->consumerSleeping = true;
  return true;
}

void BacklogAwake(RequestBacklog* b) {
  {
    MutexLock guard(&b->lock);
    b->consumerSleeping = false;
  }
  const int fd = b->wakeFd.load(std::memory_order_acquire);
  uint64_t count = 0;
  if (fd >= 0) {
    ssize_t ignored = read(fd, &count, sizeof count);
    (void)ignored;
  }
}

void BacklogStop(RequestBacklog* b) {
  {
    MutexLock guard(&b->lock);
    b->stopping = true;
  }
  b->notEmpty.SignalAll();
  b->notFull.SignalAll();
  Wake(b);
}

void BacklogRestart(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  b->stopping = false;
  b->unhandledTraces.store(0);
  b->unhandledRegionTraces.store(0);
}

uint64_t BacklogQueuedTraces(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  uint64_t n = 0;
  for (const BacklogItem* item : b->items) n += ElementTraces(*item) + RegionTraces(*item);
  return n;
}

uint64_t BacklogRegionTraces(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  uint64_t n = b->unhandledRegionTraces.load();
  for (const BacklogItem* item : b->items) n += RegionTraces(*item);
  return n;
}

void BacklogClear(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  for (BacklogItem* item : b->items) {
    CountUnhandled(b, *item);
    Empty(item);
    delete item;
  }
  for (BacklogItem* item : b->spare) delete item;
  b->items.clear();
  b->spare.clear();
  const int fd = b->wakeFd.exchange(-1);
  if (fd >= 0) close(fd);
}
