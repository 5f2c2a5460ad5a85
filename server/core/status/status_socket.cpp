#include "status_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "drop_counts.h"
#include "line_history.h"
#include "local_socket.h"
#include "server_log.h"
#include "status_follow.h"
#include "status_report.h"
#include "status_requests.h"
#include "trace_output.h"
#include "vrn_status.h"
#include "vrn_status_fields.h"

namespace {

constexpr int RETRY_MS = 1000;          // taking the name again while another owns it
constexpr int TRIM_EVERY_MS = 5000;     // keeping the start log bounded
constexpr int REQUEST_MS = 1000;        // a request line must be complete within this
constexpr int REPLY_MS = 10000;         // a reply must be taken within this
constexpr size_t REQUEST_MAX = 4096;    // a longer request line is dropped
constexpr int GOODBYE_MS = 1000;        // the last lines' and exit codes' time at the end

// The status thread: started and stopped by the start-up thread, which alone
// touches `thread`, `started` and `wakeFd` (set before the thread starts, which
// only reads it); the exit code and the stop cross to the thread.
struct StatusThread {
  pthread_t thread{};
  bool started = false;
  int wakeFd = -1;
  std::atomic<int> exitCode{0};
  std::atomic<bool> stopping{false};
};
StatusThread statusThread;

void Wake(void*) {
  const uint64_t one = 1;
  ssize_t ignored = write(statusThread.wakeFd, &one, sizeof one);
  (void)ignored;
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum ConnectionState {
  READING,   // the request line is not complete yet
  REPLYING,  // writing the reply; closed once it is out
  WAITING,   // "wait": until the server ends
  FOLLOWING, // a subscription: until the server ends or the tool goes
};

// One tool's connection. Nothing on it blocks: the descriptor is
// nonblocking, and each state has its deadline (none for the long-lived ones
// once their request is complete).
struct Connection {
  int fd = -1;
  ConnectionState state = READING;
  std::string in;
  std::string out;
  size_t outAt = 0;
  int64_t deadline = 0;  // 0: none
  bool peerClosed = false;  // the tool shut its side: nothing more to read
  Follower* follower = nullptr;
};

struct Channel {
  LocalListener listener;
  bool listening = false;
  std::vector<std::unique_ptr<Connection>> connections;
  std::string started;
};

void Drop(Connection* c) {
  if (c->follower) StopFollowing(ServerFeed(), c->follower);
  c->follower = nullptr;
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
}

// Writes what the connection has pending; false when the peer has gone.
bool Flush(Connection* c) {
  while (c->outAt < c->out.size()) {
    const ssize_t n = send(c->fd, c->out.data() + c->outAt, c->out.size() - c->outAt, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c->outAt += static_cast<size_t>(n);
  }
  c->out.clear();
  c->outAt = 0;
  return true;
}

void Queue(Connection* c, const std::string& text) { c->out += text; }

void Answer(Channel* ch, Connection* c, const std::string& line) {
  StatusAnswer a = AnswerStatusRequest(ServerOutput(), ServerStatusCounters(), line, ch->started);
  Queue(c, a.reply);
  switch (a.after) {
    case STATUS_CLOSE:
      c->state = REPLYING;
      c->deadline = NowMs() + REPLY_MS;
      break;
    case STATUS_WAIT:
      c->state = WAITING;
      c->deadline = 0;
      break;
    case STATUS_FOLLOW:
      c->follower = StartFollowing(ServerFeed(), ServerHistory(), a.follow, &c->out);
      c->state = FOLLOWING;
      c->deadline = 0;
      break;
  }
}

// Takes what the tool sent. False when the connection is to go: it hung
// up, sent too much, or talked after its request.
bool ReadFrom(Channel* ch, Connection* c) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n == 0 && c->state == REPLYING) {
      // A tool that shut its side after the request still gets the reply.
      c->peerClosed = true;
      return true;
    }
    if (n == 0 && c->state != READING) {
      // A waiter or follower that hangs up goes, with what its reply has so
      // far, as far as its socket takes it.
      Flush(c);
      return false;
    }
    if (n <= 0) return false;
    if (c->state != READING) return false;
    c->in.append(buffer, static_cast<size_t>(n));
    const size_t end = c->in.find('\n');
    if (end == std::string::npos) {
      if (c->in.size() > REQUEST_MAX) return false;
      continue;
    }
    if (end + 1 != c->in.size()) return false;  // one request a connection
    Answer(ch, c, c->in.substr(0, end));
    c->in.clear();
  }
}

// More connections than this are turned away with a "busy" line.
void Refuse(int fd) {
  const std::string line = "busy\t" +
                           EscapeStatusText("the status channel serves " + std::to_string(STATUS_MAX_CONNECTIONS) +
                                            " connections already; try again") +
                           "\n";
  ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  close(fd);
}

void AcceptAll(Channel* ch) {
  for (;;) {
    int fd = -1;
    const int rc = LocalAccept(&ch->listener, &fd, nullptr);
    if (rc == LOCAL_REFUSED) continue;
    if (rc != LOCAL_OK) return;
    if (ch->connections.size() >= STATUS_MAX_CONNECTIONS) {
      Refuse(fd);
      continue;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->deadline = NowMs() + REQUEST_MS;
    ch->connections.push_back(std::move(c));
  }
}

// The way out: every tool that waits, and every one whose "wait" came just
// now and is still in its socket, learns the exit code.
void SayGoodbye(Channel* ch) {
  if (ch->listening) AcceptAll(ch);
  const std::string last = "exit\t" + std::to_string(statusThread.exitCode.load()) + "\n";
  const int64_t until = NowMs() + GOODBYE_MS;
  for (auto& c : ch->connections) {
    if (c->state == READING && !ReadFrom(ch, c.get())) {
      Drop(c.get());
      continue;
    }
    if (c->state == FOLLOWING) {
      // Its last lines, handed on before the dispatcher ended, then the end.
      c->out.erase(0, c->outAt);
      c->outAt = 0;
      TakeFollowedLines(c->follower, &c->out);
    }
    if (c->state == WAITING || c->state == FOLLOWING) Queue(c.get(), last);
    // A tool that does not read (a stopped follower) is waited for within
    // one short time that all share, so that a few cannot hold the exit up.
    while (c->state != READING && Flush(c.get()) && !c->out.empty()) {
      const int64_t left = until - NowMs();
      if (left <= 0) break;
      pollfd p = {c->fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)));
    }
    Drop(c.get());
  }
  ch->connections.clear();
}

void* StatusMain(void*) {
  pthread_setname_np(pthread_self(), "vrn-status");
  Channel ch;
  ch.started = LogTimeStamp();
  int64_t nextTry = 0;
  int64_t nextTrim = 0;
  std::vector<pollfd> fds;
  for (;;) {
    int64_t now = NowMs();
    if (!ch.listening && now >= nextTry) {
      ch.listening = LocalListen(VRN_STATUS_NAME, &ch.listener) == LOCAL_OK;
      if (ch.listening) fcntl(ch.listener.fd, F_SETFL, fcntl(ch.listener.fd, F_GETFL) | O_NONBLOCK);
      nextTry = now + RETRY_MS;
    }
    if (now >= nextTrim) {
      TrimStderrLog(SERVER_LOG_MAX_BYTES);
      nextTrim = now + TRIM_EVERY_MS;
    }
    // Followers' lines that arrived since the last round go to their buffers.
    for (auto& c : ch.connections)
      if (c->follower && c->outAt == c->out.size()) {
        c->out.clear();
        c->outAt = 0;
        TakeFollowedLines(c->follower, &c->out);
      }
    int64_t until = ch.listening ? nextTrim : std::min(nextTry, nextTrim);
    fds.clear();
    fds.push_back({statusThread.wakeFd, POLLIN, 0});
    fds.push_back({ch.listening ? ch.listener.fd : -1, POLLIN, 0});
    for (auto& c : ch.connections) {
      const short events =
          static_cast<short>((c->peerClosed ? 0 : POLLIN) | (c->outAt < c->out.size() ? POLLOUT : 0));
      fds.push_back({c->fd, events, 0});
      if (c->deadline) until = std::min(until, c->deadline);
    }
    // Lines that came for a follower while this round ran are taken at once.
    const int64_t sleepMs = FeedGoingToSleep(ServerFeed()) ? 0 : std::max<int64_t>(0, until - NowMs());
    const int n = poll(fds.data(), fds.size(), static_cast<int>(sleepMs));
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      ssize_t ignored = read(statusThread.wakeFd, &count, sizeof count);
      (void)ignored;
      if (statusThread.stopping.load()) break;
    }
    now = NowMs();
    for (size_t i = 0; i < ch.connections.size(); ++i) {
      Connection* c = ch.connections[i].get();
      const short revents = n > 0 ? fds[i + 2].revents : 0;
      bool keep = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) keep = ReadFrom(&ch, c);
      if (keep && (revents & POLLOUT || c->outAt < c->out.size())) keep = Flush(c);
      if (keep && c->state == REPLYING && c->out.empty()) keep = false;
      if (keep && c->deadline && now >= c->deadline) keep = false;
      if (!keep) Drop(c);
    }
    ch.connections.erase(std::remove_if(ch.connections.begin(), ch.connections.end(),
                                        [](const std::unique_ptr<Connection>& c) { return c->fd < 0; }),
                         ch.connections.end());
    if (ch.listening && n > 0 && (fds[1].revents & POLLIN)) AcceptAll(&ch);
  }
  SayGoodbye(&ch);
  LocalUnlisten(&ch.listener);
  return nullptr;
}

}  // namespace

bool StartStatusSocket() {
  if (statusThread.started) return false;
  StatusCounters& counters = ServerStatusCounters();
  RegisterStatusCounter(counters, "lines lost to write errors", LostTraceLinesTotal);
  RegisterStatusCounter(counters, "unregistered lines in no file", UnfiledTraceLinesTotal);
  RegisterStatusCounter(counters, "malformed elements", MalformedElementCount);
  RegisterStatusCounter(counters, "elements of other users", OtherUserElementCount);
  RegisterStatusCounter(counters, "lines of writers that ended while writing", EndedWritingCount);
  RegisterStatusCounter(counters, "followers", [] { return FollowerCount(ServerFeed()); });
  statusThread.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (statusThread.wakeFd < 0) return false;
  statusThread.stopping.store(false);
  SetFeedWake(ServerFeed(), Wake, nullptr);
  // After the history's consumer, which ServerOutput() has from the start.
  AddLineConsumer(ServerOutput(), FeedConsumer(ServerFeed()));
  if (pthread_create(&statusThread.thread, nullptr, StatusMain, nullptr) != 0) {
    RemoveLineConsumer(ServerOutput(), FeedConsumer(ServerFeed()));
    SetFeedWake(ServerFeed(), nullptr, nullptr);
    close(statusThread.wakeFd);
    statusThread.wakeFd = -1;
    return false;
  }
  statusThread.started = true;
  return true;
}

void StopStatusSocket(int code) {
  if (!statusThread.started) return;
  statusThread.exitCode.store(code);
  statusThread.stopping.store(true);
  Wake(nullptr);
  pthread_join(statusThread.thread, nullptr);
  RemoveLineConsumer(ServerOutput(), FeedConsumer(ServerFeed()));
  SetFeedWake(ServerFeed(), nullptr, nullptr);
  close(statusThread.wakeFd);
  statusThread.wakeFd = -1;
  statusThread.started = false;
}
