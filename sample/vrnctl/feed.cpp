#include "feed.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "channel.h"
#include "local_socket.h"

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;

}  // namespace

Feed::~Feed() {
  if (fd_ >= 0) close(fd_);
}

bool Feed::Subscribe(const FeedFilter& filter, long kept, std::string* error, bool* noServer) {
  if (fd_ >= 0) close(fd_);
  buffer_.clear();
  start_ = 0;
  fd_ = ChannelConnect();
  if (noServer) *noServer = fd_ < 0;
  if (fd_ < 0) {
    *error = "no trace server answers";
    return false;
  }
  std::vector<std::string> request = {"follow", "kept", kept == FEED_KEPT_ALL ? "all" : std::to_string(kept)};
  if (!filter.name.empty()) request.insert(request.end(), {"name", filter.name});
  if (!filter.pid.empty()) request.insert(request.end(), {"pid", filter.pid});
  if (!filter.tid.empty()) request.insert(request.end(), {"tid", filter.tid});
  std::string answer;
  if (!LocalWriteAll(fd_, RequestLine(request) + "\n") || !ReadLine(CHANNEL_REPLY_MS, &answer)) {
    *error = "the trace server did not answer the request";
    return false;
  }
  const std::vector<std::string> f = StatusFields(answer);
  if (f[0] == "following") return true;
  *error = f[0] == "busy" && f.size() > 1 ? UnescapeField(f[1]) : "the trace server refused: " + answer;
  return false;
}

bool Feed::ReadLine(int timeoutMs, std::string* line) {
  for (;;) {
    const size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos) {
      line->assign(buffer_, start_, end - start_);
      start_ = end + 1;
      if (start_ > READ_CHUNK) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return true;
    }
    pollfd p = {fd_, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno = n == 0 ? ETIMEDOUT : errno;
      return false;
    }
    char chunk[READ_CHUNK];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      errno = 0;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

FeedEvent Feed::Next(int timeoutMs) {
  FeedEvent e{FEED_END, {}, 0, -1};
  for (;;) {
    std::string text;
    if (!ReadLine(timeoutMs, &text)) {
      e.kind = errno == ETIMEDOUT ? FEED_TIMEOUT : FEED_END;
      return e;
    }
    std::vector<std::string> f = StatusFields(text);
    if (f[0] == "line" && f.size() >= 9) {
      e.kind = FEED_LINE;
      e.line = {f[2], UnescapeField(f[3]), f[4], f[5], UnescapeField(f[6]), UnescapeField(f[7]),
                UnescapeField(f[8])};
      return e;
    }
    if (f[0] == "lost" && f.size() >= 2) {
      e.kind = FEED_GAP;
      e.lost = strtoull(f[1].c_str(), nullptr, 10);
      return e;
    }
    if (f[0] == "exit" && f.size() >= 2) {
      e.exitCode = atoi(f[1].c_str());
      continue;  // the server closes the connection next
    }
    // Records of a later format are skipped.
  }
}
