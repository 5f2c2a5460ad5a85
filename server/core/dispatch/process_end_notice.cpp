#include "process_end_notice.h"

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "vrn_protocol.h"

namespace {

// How long one wait for room lasts before the stop is looked at again.
constexpr int ROOM_WAIT_MS = 100;

}  // namespace

bool OpenProcessEndSender(ProcessEndSender* sender) {
  return sender->client.fd >= 0 || QueueOpen(VRN_QUEUE_NAME, &sender->client) == QUEUE_OK;
}

void SendProcessEnded(void* context, uint32_t pid, uint64_t startTime) {
  auto* sender = static_cast<ProcessEndSender*>(context);
  const ProcessEndNotice notice{pid, 0, startTime};
  while (!sender->stopping->load()) {
    if (!OpenProcessEndSender(sender)) return;
    const int rc = QueueWrite(&sender->client, RQ_PROCESS_ENDED, &notice, sizeof notice);
    if (rc == QUEUE_OK) return;
    if (rc != QUEUE_TIMEOUT) return;  // the queue has gone: the server ends
    // A full backlog: the notice must not be lost, so it waits for room.
    pollfd room{sender->client.fd, POLLOUT, 0};
    poll(&room, 1, ROOM_WAIT_MS);
  }
}

void CloseProcessEndSender(ProcessEndSender* sender) { QueueClose(&sender->client); }

bool ReadProcessEndNotice(uint32_t writer, const unsigned char* data, size_t length,
                          ProcessEndNotice* out) {
  if (writer != static_cast<uint32_t>(getpid()) || length != sizeof *out) return false;
  memcpy(out, data, sizeof *out);
  return true;
}
