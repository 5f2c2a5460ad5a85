// Where the dispatcher sleeps when there is nothing to do: one epoll set of
// the backlog's wake-up eventfd, every region's eventfd (written by the first
// writer that publishes after the dispatcher went to sleep) and every region
// owner's pidfd (readable when that process ends). The dispatcher thread's
// alone.
#ifndef VRN_CORE_DISPATCH_SLEEP_H
#define VRN_CORE_DISPATCH_SLEEP_H

#include "region_reader.h"

struct DispatchSleeper {
  int epollFd = -1;
};

// Makes the set with the backlog's eventfd in it. False when it cannot.
bool SleeperOpen(DispatchSleeper* s, int backlogWakeFd);
void SleeperClose(DispatchSleeper* s);

// A region's descriptors join the set and leave it (before it is freed).
void SleeperAdd(DispatchSleeper* s, ReaderRegion* r);
void SleeperRemove(DispatchSleeper* s, ReaderRegion* r);

// Waits up to `timeoutMs` (0: only looks; -1: no limit) for any of them:
// a region whose process has ended is marked `ended`, and the regions'
// eventfds that fired are read back to 0. (The backlog's is read by
// BacklogAwake.)
void SleeperWait(DispatchSleeper* s, int timeoutMs);

#endif  // VRN_CORE_DISPATCH_SLEEP_H
