#include "channel.h"

#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "event_sem.h"
#include "local_socket.h"
#include "queue.h"
#include "vrn_protocol.h"
#include "vrn_status.h"

namespace {

constexpr size_t REPLY_MAX = 16 * 1024 * 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

std::vector<std::string> StatusFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string UnescapeField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'x' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 &&
               HexDigit(field[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string RequestLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    for (char c : fields[i]) {
      if (c == '\\') {
        line += "\\\\";
      } else if (c == '\t') {
        line += "\\t";
      } else if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line += c;
      }
    }
  }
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
