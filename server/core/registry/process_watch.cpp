// The watch's thread: one poll over an eventfd and a pidfd per watched
// process.
#include "process_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "pidfd.h"
#include "process_list.h"

ProcessWatch& ServerProcessWatch() {
  static ProcessWatch watch;
  return watch;
}

namespace {

// Under the lock, so that the eventfd cannot be closed by a stop meanwhile.
void Wake(ProcessWatch& w) EXCLUSIVE_LOCKS_REQUIRED(w.lock) {
  const uint64_t one = 1;
  if (write(w.wakeFd, &one, sizeof one) < 0) { /* the counter is full: it wakes anyway */ }
}

struct Ended {
  uint32_t pid;
  uint64_t startTime;
};

// Opens the pidfds of processes added since the last round. A process that
// has gone already, or whose pid another process holds by now, ended before
// it could be opened: it is reported like one whose pidfd fired.
void OpenNew(ProcessWatch& w, std::vector<Ended>* ended) LOCKS_EXCLUDED(w.lock) {
  std::vector<WatchedProcess> fresh;
  {
    MutexLock lock(&w.lock);
    for (const WatchedProcess& p : w.watched)
      if (p.pidfd < 0) fresh.push_back(p);
  }
  for (WatchedProcess& p : fresh) {
    p.pidfd = PidfdOpen(static_cast<pid_t>(p.pid));
    // Checked after the open: a process that runs now ran when the pidfd was
    // opened, so the pidfd is the registered process's.
    if (p.pidfd >= 0 && !ProcessRuns(p.pid, p.startTime)) {
      close(p.pidfd);
      p.pidfd = -1;
    }
  }
  MutexLock lock(&w.lock);
  for (const WatchedProcess& p : fresh) {
    auto it = std::find_if(w.watched.begin(), w.watched.end(), [&](const WatchedProcess& q) {
      return q.pid == p.pid && q.startTime == p.startTime && q.pidfd < 0;
    });
    if (it == w.watched.end()) {
      // Unwatched meanwhile.
      if (p.pidfd >= 0) close(p.pidfd);
    } else if (p.pidfd >= 0) {
      it->pidfd = p.pidfd;
    } else {
      ended->push_back(Ended{p.pid, p.startTime});
      w.watched.erase(it);
    }
  }
}

void* WatchThread(void* arg) {
  ProcessWatch& w = *static_cast<ProcessWatch*>(arg);
  pthread_setname_np(pthread_self(), "vrn-procwatch");
  std::vector<pollfd> fds;
  std::vector<Ended> ended;
  for (;;) {
    ended.clear();
    OpenNew(w, &ended);
    fds.clear();
    fds.push_back({w.wakeFd, POLLIN, 0});
    {
      MutexLock lock(&w.lock);
      if (w.quit) break;
      for (int fd : w.retired) close(fd);
      w.retired.clear();
      for (const WatchedProcess& p : w.watched)
        if (p.pidfd >= 0) fds.push_back({p.pidfd, POLLIN, 0});
    }
    // Report what ended before the open first; the next round polls.
    if (ended.empty() && poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      if (read(w.wakeFd, &count, sizeof count) < 0) { /* drained by another round */ }
    }
    {
      MutexLock lock(&w.lock);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it = std::find_if(w.watched.begin(), w.watched.end(),
                               [&](const WatchedProcess& p) { return p.pidfd == fds[i].fd; });
        if (it == w.watched.end()) continue;  // unwatched meanwhile: retired
        ended.push_back(Ended{it->pid, it->startTime});
        close(it->pidfd);
        w.watched.erase(it);
      }
    }
    for (const Ended& e : ended) w.ended(w.context, e.pid, e.startTime);
  }
  return nullptr;
}

}  // namespace

bool StartProcessWatch(ProcessWatch& w, ProcessEndedFn ended, void* context) {
  {
    MutexLock lock(&w.lock);
    if (w.running) return true;
  }
  w.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w.wakeFd < 0) return false;
  w.ended = ended;
  w.context = context;
  {
    MutexLock lock(&w.lock);
    w.quit = false;
    w.running = true;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  const bool started = pthread_create(&w.thread, &attr, WatchThread, &w) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    MutexLock lock(&w.lock);
    w.running = false;
    close(w.wakeFd);
    w.wakeFd = -1;
  }
  return started;
}

void StopProcessWatch(ProcessWatch& w) {
  {
    MutexLock lock(&w.lock);
    if (!w.running) return;
    w.quit = true;
    Wake(w);
  }
  pthread_join(w.thread, nullptr);
  MutexLock lock(&w.lock);
  for (const WatchedProcess& p : w.watched)
    if (p.pidfd >= 0) close(p.pidfd);
  for (int fd : w.retired) close(fd);
  w.watched.clear();
  w.retired.clear();
  w.running = false;
  close(w.wakeFd);
  w.wakeFd = -1;
}

void WatchProcess(ProcessWatch& w, uint32_t pid, uint64_t startTime) {
  MutexLock lock(&w.lock);
  if (!w.running) return;
  for (const WatchedProcess& p : w.watched)
    if (p.pid == pid && p.startTime == startTime) return;
  w.watched.push_back(WatchedProcess{pid, startTime, -1});
  Wake(w);
}

void UnwatchProcess(ProcessWatch& w, uint32_t pid) {
  MutexLock lock(&w.lock);
  if (!w.running) return;
  bool changed = false;
  for (auto it = w.watched.begin(); it != w.watched.end();) {
    if (it->pid != pid) {
      ++it;
      continue;
    }
    if (it->pidfd >= 0) w.retired.push_back(it->pidfd);
    it = w.watched.erase(it);
    changed = true;
  }
  if (changed) Wake(w);
}

size_t WatchedProcessCount(ProcessWatch& w) {
  MutexLock lock(&w.lock);
  return w.watched.size();
}
