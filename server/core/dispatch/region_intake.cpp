#include "region_intake.h"

#include <stdio.h>
#include <unistd.h>

#include "pid_watch.h"
#include "region.h"
#include "server_log.h"

namespace {

void SayRefused(pid_t pid, const char* why) {
  fprintf(stderr, "%s vrnserv: the shared memory of process %d is refused: %s; it sends on the queue\n",
          LogTimeStamp().c_str(), static_cast<int>(pid), why);
}

}  // namespace

ReaderRegion* TakeRegionHandover(QueueElement* e) {
  const int memFd = e->fdCount > 0 ? e->fds[0] : -1;
  const int eventFd = e->fdCount > 1 ? e->fds[1] : -1;
  e->fdCount = 0;
  const int pidFd = PidWatchOpen(e->pid);
  Region region;
  const uint32_t refusal = RegionReceive(memFd, eventFd, e->pid, e->uid, &region);
  if (refusal != VRN_REFUSED_NONE) {
    SayRefused(e->pid, RegionRefusalText(refusal));
    if (pidFd >= 0) close(pidFd);
    return nullptr;
  }
  if (!RegionAnswer(region, VRN_ANSWER_ACCEPTED, VRN_REFUSED_NONE, getpid())) {
    // The client stopped waiting and sends on the queue: nothing to read.
    RegionRelease(&region);
    if (pidFd >= 0) close(pidFd);
    return nullptr;
  }
  ReaderRegion* r = new ReaderRegion;
  r->region = region;
  r->pid = e->pid;
  r->pidFd = pidFd;
  // Without a pidfd the end of the process cannot be seen: read it as one
  // that has ended, so what it holds is written and it is let go of.
  r->ended = pidFd < 0;
  return r;
}
