// The end of a watched process (process_watch.h) as the dispatcher gets it:
// one element of the server's own, written to its own queue by the server
// process. A process that has ended writes nothing more, so everything it
// wrote is in the socket or the backlog already, and the notice stands behind
// all of it: its entries are given back only after its last request was
// handled.
#ifndef VRN_CORE_PROCESS_END_NOTICE_H
#define VRN_CORE_PROCESS_END_NOTICE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "queue.h"

// A request code of the server's own: never a client's (11101 to 11113), and
// taken only from the server's own process.
constexpr uint32_t RQ_PROCESS_ENDED = 11190;

struct ProcessEndNotice {
  uint32_t pid;
  uint32_t reserved;   // 0
  uint64_t startTime;  // clock ticks after boot (process_list.h)
};
static_assert(sizeof(ProcessEndNotice) == 16, "the notice's layout");

// The writer of the notices; the watch's thread alone uses it.
struct ProcessEndSender {
  QueueClient client;  // opened at the first notice
  const std::atomic<bool>* stopping = nullptr;
};

// Opens the sender's handle on the server's own queue, once the queue
// exists (else the first notice opens it). False when it cannot be opened.
bool OpenProcessEndSender(ProcessEndSender* sender);
// A ProcessEndedFn (`sender` is a ProcessEndSender): writes the notice,
// waiting for room as long as the queue is full, until `stopping` is set.
void SendProcessEnded(void* sender, uint32_t pid, uint64_t startTime);
// Closes the sender's queue handle (after the watch has stopped).
void CloseProcessEndSender(ProcessEndSender* sender);

// The notice in `length` bytes of `data` that process `writer` wrote: false
// unless the writer is this process and the data is one notice.
bool ReadProcessEndNotice(uint32_t writer, const unsigned char* data, size_t length,
                          ProcessEndNotice* out);

#endif  // VRN_CORE_PROCESS_END_NOTICE_H
