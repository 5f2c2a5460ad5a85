#include "request_backlog.h"

#include <string.h>

#include "vrn_protocol.h"

namespace {
// Enough buffers for the reader and one batch of the dispatcher; a burst
// beyond that is given back to the allocator once handled.
constexpr size_t SPARE_KEPT = 1024;
}  // namespace

BacklogItem* BacklogAcquire(RequestBacklog* b) {
  {
    std::lock_guard<std::mutex> guard(b->lock);
    if (!b->spare.empty()) {
      BacklogItem* item = b->spare.back();
      b->spare.pop_back();
      item->kind = BACKLOG_ELEMENT;
      return item;
    }
  }
  return new BacklogItem;
}

void BacklogRelease(RequestBacklog* b, BacklogItem* const* items, size_t count) {
  size_t i = 0;
  {
    std::lock_guard<std::mutex> guard(b->lock);
    for (; i < count && b->spare.size() < SPARE_KEPT; ++i) b->spare.push_back(items[i]);
  }
  for (; i < count; ++i) delete items[i];
}

bool BacklogPush(RequestBacklog* b, BacklogItem* item) {
  std::unique_lock<std::mutex> guard(b->lock);
  b->notFull.wait(guard, [b] { return b->stopping || b->items.size() < BACKLOG_CAPACITY; });
  if (b->stopping) {
    guard.unlock();
    BacklogRelease(b, &item, 1);
    return false;
  }
  bool wasEmpty = b->items.empty();
  b->items.push_back(item);
  guard.unlock();
  if (wasEmpty) b->notEmpty.notify_one();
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
  std::unique_lock<std::mutex> guard(b->lock);
  if (wait) b->notEmpty.wait(guard, [b] { return b->stopping || !b->items.empty(); });
  bool wasFull = b->items.size() >= BACKLOG_CAPACITY;
  size_t n = 0;
  while (n < max && !b->items.empty()) {
    out[n++] = b->items.front();
    b->items.pop_front();
  }
  guard.unlock();
  if (wasFull && n > 0) b->notFull.notify_all();
  return n;
}

void BacklogStop(RequestBacklog* b) {
  {
    std::lock_guard<std::mutex> guard(b->lock);
    b->stopping = true;
  }
  b->notEmpty.notify_all();
  b->notFull.notify_all();
}

void BacklogClear(RequestBacklog* b) {
  std::lock_guard<std::mutex> guard(b->lock);
  for (BacklogItem* item : b->items) delete item;
  for (BacklogItem* item : b->spare) delete item;
  b->items.clear();
  b->spare.clear();
}
