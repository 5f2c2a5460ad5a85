#include "queue_reader.h"

#include <unistd.h>

#include "drop_counts.h"
#include "vrn_protocol.h"

void ReadQueueIntoBacklog(QueueServer* queue, RequestBacklog* backlog,
                          const std::atomic<bool>& stopping) {
  const uid_t self = geteuid();
  for (;;) {
    BacklogItem* item = BacklogAcquire(backlog);
    int rc = QueueRead(queue, &item->element);
    if (rc == QUEUE_STOPPED || stopping.load()) {
      BacklogRelease(backlog, &item, 1);
      return;
    }
    if (rc != QUEUE_OK) {
      item->kind = BACKLOG_READ_FAILED;
      BacklogPush(backlog, item);
      return;
    }
    // The queue already drops other users; this is a second look.
    if (item->element.malformed || item->element.code == RQ_SESSION_ENDED ||
        item->element.uid != self) {
      CountDrop(item->element.foreign || item->element.uid != self ? DROP_OTHER_USER : DROP_MALFORMED);
      BacklogRelease(backlog, &item, 1);
      continue;
    }
    if (!BacklogPush(backlog, item) && stopping.load()) return;
  }
}
