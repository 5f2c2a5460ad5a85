#include "dispatch_sleep.h"

#include <errno.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// The low bits of an event's data say which descriptor of the pointed-to
// region fired (regions are at least 8-aligned).
constexpr uint64_t BACKLOG = 0;
constexpr uint64_t WAKEUP = 1;
constexpr uint64_t ENDED = 2;
constexpr uint64_t KIND_BITS = 3;

void Watch(int epollFd, int fd, uint64_t data) {
  if (fd < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = data;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e);
}

uint64_t Tagged(ReaderRegion* r, uint64_t kind) { return reinterpret_cast<uintptr_t>(r) | kind; }

}  // namespace

bool SleeperOpen(DispatchSleeper* s, int backlogWakeFd) {
  s->epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (s->epollFd < 0) return false;
  Watch(s->epollFd, backlogWakeFd, BACKLOG);
  return true;
}

void SleeperClose(DispatchSleeper* s) {
  if (s->epollFd >= 0) close(s->epollFd);
  s->epollFd = -1;
}

void SleeperAdd(DispatchSleeper* s, ReaderRegion* r) {
  Watch(s->epollFd, r->region.eventFd, Tagged(r, WAKEUP));
  Watch(s->epollFd, r->pidFd, Tagged(r, ENDED));
}

void SleeperRemove(DispatchSleeper* s, ReaderRegion* r) {
  if (r->region.eventFd >= 0) epoll_ctl(s->epollFd, EPOLL_CTL_DEL, r->region.eventFd, nullptr);
  if (r->pidFd >= 0) epoll_ctl(s->epollFd, EPOLL_CTL_DEL, r->pidFd, nullptr);
}

void SleeperWait(DispatchSleeper* s, int timeoutMs) {
  epoll_event events[64];
  int n = epoll_wait(s->epollFd, events, 64, timeoutMs);
  if (n < 0 && errno == EINTR) return;
  for (int i = 0; i < n; ++i) {
    const uint64_t kind = events[i].data.u64 & KIND_BITS;
    ReaderRegion* r = reinterpret_cast<ReaderRegion*>(events[i].data.u64 & ~KIND_BITS);
    if (kind == WAKEUP) {
      RegionDrainWakeups(r->region);
    } else if (kind == ENDED && !r->ended) {
      r->ended = true;
      // Readable for good: it has served its purpose.
      epoll_ctl(s->epollFd, EPOLL_CTL_DEL, r->pidFd, nullptr);
    }
  }
}
