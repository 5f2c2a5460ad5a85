#include "channel.h"

#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "event_sem.h"
#include "local_socket.h"
#include "queue.h"
#include "vrn_protocol.h"
#include "vrn_status.h"
#include "vrn_status_fields.h"

namespace {

constexpr size_t REPLY_MAX = 16 * 1024 * 1024;

}  // namespace

int ChannelConnect(pid_t* serverPid) {
  if (serverPid) *serverPid = 0;
  int fd = -1;
  if (LocalConnect(VRN_STATUS_NAME, &fd) != LOCAL_OK) return -1;
  if (serverPid) {
    // The kernel's word, known before the server has read anything.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) *serverPid = cred.pid;
  }
  return fd;
}

bool ChannelAsk(const std::string& request, std::string* reply) {
  const int fd = ChannelConnect();
  if (fd < 0) return false;
  const bool ok = LocalWriteAll(fd, request + "\n") && LocalReadAll(fd, reply, REPLY_MAX, CHANNEL_REPLY_MS);
  close(fd);
  return ok && reply->compare(0, 5, "busy\t") != 0;
}

std::vector<std::string> StatusFields(const std::string& line) { return SplitStatusLine(line); }

std::string UnescapeField(const std::string& field) { return UnescapeStatusText(field); }

std::string RequestLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeStatusText(fields[i]);
  return line;
}

bool QueueAnswers() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  QueueClose(&q);
  return true;
}

bool ServerStarting() {
  EventSem sem;
  if (EventSemOpen(VRN_SEM_NAME, &sem) != SEM_OK) return false;
  const bool posted = EventSemWait(&sem, 0) == SEM_OK;
  EventSemClose(&sem);
  return !posted;
}
