/*
 * Probes the ready semaphore with a wait of 0, then tries the queue, and closes both handles
 * again.
 */
#include "server_ready.h"

#include "event_sem.h"
#include "queue.h"
#include "vrn_protocol.h"

bool ServerReady() {
  EventSem sem;
  if (EventSemOpen(VRN_SEM_NAME, &sem) != SEM_OK) return false;
  const bool posted = EventSemWait(&sem, 0) == SEM_OK;
  EventSemClose(&sem);
  QueueClient q;
  const bool queue = QueueOpen(VRN_QUEUE_NAME, &q) == QUEUE_OK;
  QueueClose(&q);
  return posted && queue;
}
