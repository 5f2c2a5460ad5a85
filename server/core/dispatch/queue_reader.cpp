#include "queue_reader.h"

#include <unistd.h>

#include "drop_counts.h"
#include "region_intake.h"
#include "trace_output.h"
#include "vrn_protocol.h"

namespace {

// Datagrams per read, a little less than the socket holds
// (net.unix.max_dgram_qlen, 10 by default). A read goes on while senders
// refill the socket, and the elements it took reach the dispatcher only when
// it returns: a longer read holds the first of them back (16 cost a line
// beside a flood about 40 us more at the median); a shorter one means more
// reads and hand-overs for the same lines.
constexpr size_t READ_BATCH = 8;
static_assert(READ_BATCH <= QUEUE_BATCH_MAX, "one read");

// Elements no client sends, and those of another user (the queue hands
// those on empty, marked foreign): counted and dropped.
bool Dropped(const QueueElement& e, uid_t self) {
  if (!e.malformed && e.code != RQ_SESSION_ENDED && e.uid == self) return false;
  CountDrop(e.foreign || e.uid != self ? DROP_OTHER_USER : DROP_MALFORMED);
  return true;
}

// A hand-over is answered here, as it is read; an accepted region goes on to
// the dispatcher in the element's place. False when there is nothing to
// hand on.
bool TakeHandover(BacklogItem* item) {
  item->region = TakeRegionHandover(&item->element);
  if (item->region == nullptr) return false;
  item->kind = BACKLOG_REGION;
  return true;
}

}  // namespace

void ReadQueueIntoBacklog(QueueServer* queue, RequestBacklog* backlog,
                          const std::atomic<bool>& stopping) {
  const uid_t self = geteuid();
  queue->takeHandoverDescriptors = true;
  // Buffers to read into; those of dropped elements are read into again.
  BacklogItem* free[READ_BATCH];
  size_t freeCount = 0;
  QueueElement* elements[READ_BATCH];
  BacklogItem* kept[READ_BATCH];
  for (;;) {
    BacklogAcquireMany(backlog, free + freeCount, READ_BATCH - freeCount);
    freeCount = READ_BATCH;
    for (size_t i = 0; i < freeCount; ++i) elements[i] = &free[i]->element;
    size_t got = 0;
    int rc = QueueReadBatch(queue, elements, freeCount, &got);
    if (rc == QUEUE_STOPPED || stopping.load()) {
      BacklogRelease(backlog, free, freeCount);
      return;
    }
    if (rc == QUEUE_CLOSED) {
      // Everything the closed intake took is in the backlog: say so after it.
      free[0]->kind = BACKLOG_INTAKE_CLOSED;
      BacklogPush(backlog, free[0]);
      BacklogRelease(backlog, free + 1, freeCount - 1);
      return;
    }
    if (rc != QUEUE_OK) {
      free[0]->kind = BACKLOG_READ_FAILED;
      BacklogPush(backlog, free[0]);
      BacklogRelease(backlog, free + 1, freeCount - 1);
      return;
    }
    // Keep the order of the queue; move the buffers not handed on to the front.
    // One clock reading stamps the whole read: the server's read time of its
    // lines.
    const int64_t readNs = got > 0 ? RealTimeNs() : 0;
    size_t keptCount = 0;
    size_t reuse = 0;
    for (size_t i = 0; i < got; ++i) {
      const QueueElement& e = free[i]->element;
      const bool handover = !e.malformed && e.code == RQ_REGION_HANDOVER && e.uid == self;
      if (handover ? !TakeHandover(free[i]) : Dropped(e, self)) {
        free[reuse++] = free[i];
      } else {
        free[i]->readNs = readNs;
        kept[keptCount++] = free[i];
      }
    }
    for (size_t i = got; i < freeCount; ++i) free[reuse++] = free[i];
    freeCount = reuse;
    if (keptCount > 0 && !BacklogPushMany(backlog, kept, keptCount) && stopping.load()) {
      BacklogRelease(backlog, free, freeCount);
      return;
    }
  }
}
