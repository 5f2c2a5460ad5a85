#include "region_intake.h"

#include <stdio.h>

#include "server_log.h"

ReaderRegion* TakeRegionHandover(QueueElement* e) {
  const pid_t pid = e->pid;
  uint32_t refusal = VRN_REFUSED_NONE;
  ReaderRegion* r = CheckRegionHandover(e, &refusal);
  if (r == nullptr && refusal != VRN_REFUSED_NONE) {
    fprintf(stderr,
            "%s vrnserv: the shared memory of process %d is refused: %s; it sends on the queue\n",
            LogTimeStamp().c_str(), static_cast<int>(pid), RegionRefusalText(refusal));
  }
  return r;
}
