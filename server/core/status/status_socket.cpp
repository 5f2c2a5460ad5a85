#include "status_socket.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "drop_counts.h"
#include "local_socket.h"
#include "server_log.h"
#include "status_report.h"
#include "trace_output.h"
#include "vrn_status.h"

namespace {

constexpr int MAX_WAITERS = 32;
constexpr int RETRY_MS = 1000;        // taking the name again while another owns it
constexpr int TRIM_EVERY_MS = 5000;   // keeping the start log bounded
constexpr int PEER_TIMEOUT_MS = 1000; // a tool that neither asks nor reads is dropped

// The status thread: started and stopped by the start-up thread, which alone
// touches `thread`, `started` and `wakeFd` (set before the thread starts, which
// only reads it); the exit code crosses to the thread.
struct StatusThread {
  pthread_t thread{};
  bool started = false;
  int wakeFd = -1;
  std::atomic<int> exitCode{0};
};
StatusThread statusThread;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A peer that stops reading must not hold the thread up.
void SetPeerTimeouts(int fd) {
  timeval tv = {PEER_TIMEOUT_MS / 1000, (PEER_TIMEOUT_MS % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct Channel {
  LocalListener listener;
  bool listening = false;
  std::vector<int> waiters;
  std::string started;
};

// One request from a connected tool.
void Serve(Channel* ch, int fd) {
  SetPeerTimeouts(fd);
  std::string request;
  if (!LocalReadLine(fd, &request, 64, PEER_TIMEOUT_MS)) {
    close(fd);
    return;
  }
  if (request == "status") {
    LocalWriteAll(fd, BuildStatusReport(ServerOutput(), ServerStatusCounters(), ch->started));
  } else if (request == "wait" && ch->waiters.size() < MAX_WAITERS) {
    if (LocalWriteAll(fd, "pid\t" + std::to_string(getpid()) + "\n")) {
      ch->waiters.push_back(fd);
      return;
    }
  }
  close(fd);
}

void* StatusMain(void*) {
  pthread_setname_np(pthread_self(), "vrn-status");
  Channel ch;
  ch.started = LogTimeStamp();
  int64_t nextTry = 0;
  int64_t nextTrim = 0;
  for (;;) {
    const int64_t now = NowMs();
    if (!ch.listening && now >= nextTry) {
      ch.listening = LocalListen(VRN_STATUS_NAME, &ch.listener) == LOCAL_OK;
      nextTry = now + RETRY_MS;
    }
    if (now >= nextTrim) {
      TrimStderrLog(SERVER_LOG_MAX_BYTES);
      nextTrim = now + TRIM_EVERY_MS;
    }
    std::vector<pollfd> fds;
    fds.push_back({statusThread.wakeFd, POLLIN, 0});
    if (ch.listening) fds.push_back({ch.listener.fd, POLLIN, 0});
    const size_t firstWaiter = fds.size();
    for (int w : ch.waiters) fds.push_back({w, POLLIN, 0});
    const int64_t until = ch.listening ? nextTrim : std::min(nextTry, nextTrim);
    const int n = poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, until - NowMs())));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (fds[0].revents) break;
    // A waiter that hangs up (or talks out of turn) is let go.
    std::vector<int> kept;
    for (size_t i = firstWaiter; i < fds.size(); ++i) {
      if (fds[i].revents) {
        close(fds[i].fd);
      } else {
        kept.push_back(fds[i].fd);
      }
    }
    ch.waiters.swap(kept);
    if (ch.listening && fds[1].revents) {
      int fd = -1;
      if (LocalAccept(&ch.listener, &fd, nullptr) == LOCAL_OK) Serve(&ch, fd);
    }
  }
  const std::string last = "exit\t" + std::to_string(statusThread.exitCode.load()) + "\n";
  for (int w : ch.waiters) {
    LocalWriteAll(w, last);
    close(w);
  }
  LocalUnlisten(&ch.listener);
  return nullptr;
}

}  // namespace

bool StartStatusSocket() {
  if (statusThread.started) return false;
  StatusCounters& counters = ServerStatusCounters();
  RegisterStatusCounter(counters, "lines lost to write errors", LostTraceLinesTotal);
  RegisterStatusCounter(counters, "malformed elements", MalformedElementCount);
  RegisterStatusCounter(counters, "elements of other users", OtherUserElementCount);
  statusThread.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (statusThread.wakeFd < 0) return false;
  if (pthread_create(&statusThread.thread, nullptr, StatusMain, nullptr) != 0) {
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
  const uint64_t one = 1;
  ssize_t ignored = write(statusThread.wakeFd, &one, sizeof one);
  (void)ignored;
  pthread_join(statusThread.thread, nullptr);
  close(statusThread.wakeFd);
  statusThread.wakeFd = -1;
  statusThread.started = false;
}
