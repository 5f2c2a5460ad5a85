// The reader's loop: it takes elements off the server queue and appends them
// to the backlog in the order read, and does nothing else, so that a client's
// send waits only while the backlog is full (never for the dispatcher, the
// disk or the window). It runs on a thread of its own, which the dispatcher
// starts (dispatcher.h).
#ifndef VRN_CORE_QUEUE_READER_H
#define VRN_CORE_QUEUE_READER_H

#include <atomic>

#include "queue.h"
#include "request_backlog.h"

// Reads until the queue is woken for the end (QueueWakeup) or `stopping` is
// set, each time what the socket holds (QueueReadBatch), and appends it to the
// backlog in the queue's order in one go. Elements that no client sends are
// dropped and counted here, in one place (drop_counts.h): malformed ones, code
// 0 (only the session watcher gives those, straight to the backlog) and those
// of another user. A read that fails for good appends one BACKLOG_READ_FAILED
// item and returns; so does a closed intake (QueueCloseIntake) once the
// socket is empty, with one BACKLOG_INTAKE_CLOSED item after the last
// element. Once the backlog stops taking elements (the dispatcher has
// ended), elements are still read and dropped, so that no client waits.
// `queue` belongs to the caller and outlives the loop; the loop is its only
// reader.
void ReadQueueIntoBacklog(QueueServer* queue, RequestBacklog* backlog,
                          const std::atomic<bool>& stopping);

#endif  // VRN_CORE_QUEUE_READER_H
