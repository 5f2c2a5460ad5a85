#include "request_backlog.h"

#include <sched.h>
#include <string.h>

#include <chrono>

#include "vrn_protocol.h"

namespace {
// Enough buffers for the reader and one batch of the dispatcher; a burst
// beyond that is given back to the allocator once handled.
constexpr size_t SPARE_KEPT = 1024;

uint64_t TraceElements(BacklogItem* const* items, size_t count) {
  uint64_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (items[i]->kind == BACKLOG_ELEMENT && items[i]->element.code == RQ_TRACE) ++n;
  }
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
    }
  }
  for (; i < count; ++i) out[i] = new BacklogItem;
}

void BacklogRelease(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  size_t i = 0;
  {
    MutexLock guard(&b->lock);
    for (; i < count && b->spare.size() < SPARE_KEPT; ++i) b->spare.push_back(items[i]);
  }
  for (; i < count; ++i) delete items[i];
}

void BacklogDiscard(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  b->unhandledTraces.fetch_add(TraceElements(items, count));
  BacklogRelease(b, items, count);
}

bool BacklogPush(RequestBacklog* b, BacklogItem* item) { return BacklogPushMany(b, &item, 1); }

bool BacklogPushMany(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  size_t done = 0;
  while (done < count) {
    bool stopped;
    bool wasEmpty = false;
    {
      MutexLock guard(&b->lock);
      while (!b->stopping && b->items.size() >= BACKLOG_CAPACITY) b->notFull.Wait(&b->lock);
      stopped = b->stopping;
      if (!stopped) {
        wasEmpty = b->items.empty();
        for (; done < count && b->items.size() < BACKLOG_CAPACITY; ++done) b->items.push_back(items[done]);
        b->queued.store(b->items.size(), std::memory_order_release);
      }
    }
    if (stopped) {
      BacklogDiscard(b, items + done, count - done);
      return false;
    }
    if (wasEmpty) b->notEmpty.Signal();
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
    while (n < max && !b->items.empty()) {
      out[n++] = b->items.front();
      b->items.pop_front();
    }
    b->queued.store(b->items.size(), std::memory_order_release);
  }
  if (wasFull && n > 0) b->notFull.SignalAll();
  return n;
}

void BacklogProducerBusy(RequestBacklog* b, bool busy) {
  b->producerBusy.store(busy, std::memory_order_release);
}

bool BacklogAwaitBusyProducer(RequestBacklog* b, unsigned limitUs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(limitUs);
  for (unsigned spins = 0;; ++spins) {
    if (b->queued.load(std::memory_order_acquire) != 0) return true;
    if (!b->producerBusy.load(std::memory_order_acquire)) return false;
    if ((spins & 63u) == 63u) {
      if (Clock::now() >= until) return false;
      // The reader may wait for this very CPU.
      sched_yield();
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

void BacklogStop(RequestBacklog* b) {
  {
    MutexLock guard(&b->lock);
    b->stopping = true;
  }
  b->notEmpty.SignalAll();
  b->notFull.SignalAll();
}

void BacklogRestart(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  b->stopping = false;
  b->unhandledTraces.store(0);
}

uint64_t BacklogQueuedTraces(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  uint64_t n = 0;
  for (const BacklogItem* item : b->items) {
    if (item->kind == BACKLOG_ELEMENT && item->element.code == RQ_TRACE) ++n;
  }
  return n;
}

void BacklogClear(RequestBacklog* b) {
  MutexLock guard(&b->lock);
  for (BacklogItem* item : b->items) {
    if (item->kind == BACKLOG_ELEMENT && item->element.code == RQ_TRACE) b->unhandledTraces.fetch_add(1);
    delete item;
  }
  for (BacklogItem* item : b->spare) delete item;
  b->items.clear();
  b->spare.clear();
}
