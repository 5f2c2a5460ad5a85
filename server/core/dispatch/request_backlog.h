// The backlog between the server queue's reader and the dispatcher: elements
// in the order they were read, at most BACKLOG_CAPACITY of them. The reader
// waits only while the backlog is full, so a client's send waits only then.
// Any number of producers (the reader, the session watcher) and one consumer
// (the dispatcher). The backlog's own `lock` guards all of it; the functions
// take it themselves and never hold it while they wait for another lock.
//
// Keys: every item gets the CLOCK_MONOTONIC time of its push, read under the
// lock, and a keyed take reads the clock under the lock too; so an item
// pushed after a take that emptied the backlog has a later key than that
// take's time. The dispatcher merges the items with the regions' records by
// these keys (platform/region_reader.h).
#ifndef VRN_CORE_REQUEST_BACKLOG_H
#define VRN_CORE_REQUEST_BACKLOG_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <vector>

#include "mutex.h"
#include "queue.h"
#include "region_reader.h"

constexpr size_t BACKLOG_CAPACITY = 16384;

enum BacklogKind : uint8_t {
  BACKLOG_ELEMENT = 0,        // an element to dispatch (code 0: a session end notice)
  BACKLOG_READ_FAILED = 1,    // the reader could not read any more; nothing follows
  BACKLOG_REGION = 2,         // a region that a client handed over and the reader accepted
  BACKLOG_INTAKE_CLOSED = 3   // the queue's intake is closed and every element it took is above
};

struct BacklogItem {
  BacklogKind kind = BACKLOG_ELEMENT;
  int64_t readNs = 0;  // when the reader took it off the queue (CLOCK_REALTIME ns); 0: unknown
  int64_t key = 0;     // CLOCK_MONOTONIC of its push: its place among the regions' records
  // BACKLOG_REGION: the region, owned by the item until the dispatcher takes
  // it (and sets this to null); an item released with one frees it.
  ReaderRegion* region = nullptr;
  QueueElement element;
};

struct RequestBacklog {
  Mutex lock;
  CondVar notEmpty;
  CondVar notFull;
  std::deque<BacklogItem*> items GUARDED_BY(lock);   // queued, oldest first
  std::vector<BacklogItem*> spare GUARDED_BY(lock);  // buffers kept for reuse
  bool stopping GUARDED_BY(lock) = false;
  // The consumer sleeps elsewhere (epoll) and is woken through wakeFd.
  bool consumerSleeping GUARDED_BY(lock) = false;
  // Read without the lock by a consumer that looks before it waits: the
  // number of items queued (written under the lock).
  std::atomic<size_t> queued{0};
  // An eventfd, readable after a push to a sleeping consumer and after the
  // stop (BacklogOpenWakeup); -1 until then.
  std::atomic<int> wakeFd{-1};
  // Trace elements (RQ_TRACE) that a producer had and that were never
  // handled: pushed after the stop, cleared, or given back unhandled
  // (BacklogDiscard). Zero again at BacklogRestart.
  std::atomic<uint64_t> unhandledTraces{0};
  // Of those, the ones in regions handed over and never read (they stay in
  // their regions, for the next server).
  std::atomic<uint64_t> unhandledRegionTraces{0};
};

// A buffer to fill (from the spare ones, or new). Never null.
BacklogItem* BacklogAcquire(RequestBacklog* b);
// `count` buffers to fill into out[0..count), under one hold of the lock.
void BacklogAcquireMany(RequestBacklog* b, BacklogItem** out, size_t count);
// Gives buffers back after use; some are kept for reuse, the rest freed.
void BacklogRelease(RequestBacklog* b, BacklogItem* const* items, size_t count);
// The same for items that were taken and not handled: their trace elements
// count as unhandled.
void BacklogDiscard(RequestBacklog* b, BacklogItem* const* items, size_t count);
// Appends `item` (ownership passes to the backlog), waiting while the backlog
// holds BACKLOG_CAPACITY items. False when the backlog is stopping: the item
// was released.
bool BacklogPush(RequestBacklog* b, BacklogItem* item);
// Appends `count` items in their order, as many at a time as there is room
// for, waiting for room for the rest; the consumer is woken once. False when
// the backlog is stopping: the items not yet appended were released.
bool BacklogPushMany(RequestBacklog* b, BacklogItem* const* items, size_t count);
// Appends a session end notice as a code 0 element, waiting for room.
bool BacklogPushSessionEnded(RequestBacklog* b, uint16_t sessionId, uint16_t resultCode);
// Moves up to `max` oldest items into `out`. With `wait`, waits until there is
// one or the backlog stops. Returns the number taken (0: none, or stopping).
size_t BacklogTake(RequestBacklog* b, BacklogItem** out, size_t max, bool wait);
// BacklogTake without waiting, which also gives the bound of what is left:
// the key of the first item left, or, when it took them all, the clock under
// the lock (every later push has a later key). `*stopping` tells whether the
// backlog stops.
size_t BacklogTakeKeyed(RequestBacklog* b, BacklogItem** out, size_t max, int64_t* bound,
                        bool* stopping);

// The consumer's sleep in a poll of its own: makes wakeFd (false when it
// cannot), then before each sleep BacklogPrepareSleep (false, and no sleep,
// when items are there or the backlog stops: pushes from then on write
// wakeFd), and after it BacklogAwake.
bool BacklogOpenWakeup(RequestBacklog* b);
bool BacklogPrepareSleep(RequestBacklog* b);
void BacklogAwake(RequestBacklog* b);
// Wakes every waiter; from now on pushes fail and takes return what is left.
void BacklogStop(RequestBacklog* b);
// Undoes BacklogStop before the backlog is used again (no thread uses it).
void BacklogRestart(RequestBacklog* b);
// The trace elements (RQ_TRACE) queued now, and the trace requests that the
// regions queued (handed over, not read yet) hold.
uint64_t BacklogQueuedTraces(RequestBacklog* b);
// Of those and of the unhandled ones, the regions' alone.
uint64_t BacklogRegionTraces(RequestBacklog* b);
// Frees everything queued (its trace elements count as unhandled) and spare,
// and closes wakeFd. No other thread may use it any more.
void BacklogClear(RequestBacklog* b);

#endif  // VRN_CORE_REQUEST_BACKLOG_H
