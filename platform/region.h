// One region of the shared-memory transport (protocol/vrn_region.h): the
// memfd and its mapping, the eventfd beside it, and the hand-over's checks
// and answer. The client makes its region with RegionCreate; the server takes
// a handed-over one with RegionReceive and answers it. Lanes are read and
// written through region_lanes.h.
#ifndef VRN_PLATFORM_REGION_H
#define VRN_PLATFORM_REGION_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vrn_region.h"

// A mapped region. Owned by whoever made or received it; RegionRelease
// unmaps it and closes both descriptors.
struct Region {
  unsigned char* base = nullptr;  // the whole memfd, mapped shared, read and write
  size_t size = 0;
  int memFd = -1;
  int eventFd = -1;  // nonblocking; written to wake the server
  // The geometry as checked when the region was made or received: the other
  // process could change the header's copy at any time, so nothing is
  // reached through that one.
  uint32_t laneCount = 0;
  uint32_t laneBytes = 0;
};

inline VrnRegionHeader* RegionHeaderOf(const Region& r) {
  return reinterpret_cast<VrnRegionHeader*>(r.base);
}
inline VrnLane* RegionLane(const Region& r, uint32_t lane) {
  return reinterpret_cast<VrnLane*>(r.base + VRN_REGION_LANE_TABLE +
                                    static_cast<size_t>(lane) * VRN_REGION_LANE_CONTROL_BYTES);
}
inline unsigned char* RegionLaneData(const Region& r, uint32_t lane) {
  return r.base + VRN_REGION_DATA_OFFSET + static_cast<size_t>(lane) * r.laneBytes;
}
// The lane that threads beyond the others share, under its lock.
inline uint32_t RegionSharedLane(const Region& r) { return r.laneCount - 1; }

// Makes a fresh region of `laneCount` lanes of `laneBytes` (a power of two in
// VRN_REGION_MIN_LANE_BYTES .. VRN_REGION_MAX_LANE_BYTES): a memfd sealed
// against growing and shrinking, mapped shared and left out of forked
// children, its header written for this process, every lane empty; and a
// nonblocking eventfd. Both descriptors are close-on-exec. False (errno set,
// nothing left open) when one of the steps fails.
bool RegionCreate(uint32_t laneCount, uint32_t laneBytes, Region* out);

// Unmaps the region and closes its descriptors. Harmless on an empty one.
void RegionRelease(Region* r);

// --- Server side ---

// Takes the descriptors of a hand-over from process `pid` of user `uid` (the
// kernel's credentials of the datagram) and checks them: a memfd of `uid`,
// sealed against growing and shrinking, of the size its header names, with
// this magic, version and a sane geometry, `ownerPid` equal to `pid`, every
// lane's positions possible (consumed <= published <= consumed + laneBytes,
// 8-aligned), an eventfd, and `pid` holding the memfd among its open files
// (so that nobody hands over memory in another process's name). VRN_REFUSED_NONE
// when it may be accepted: `out` then owns both descriptors and the mapping,
// and the answer is still to be given (RegionAnswer). Any other result: the
// refusal has been written into the region when it could be mapped, the
// client woken, and both descriptors closed; `out` is empty. The lanes'
// contents are not looked at here.
uint32_t RegionReceive(int memFd, int eventFd, pid_t pid, uid_t uid, Region* out);

// Gives the hand-over's answer (VRN_ANSWER_ACCEPTED or VRN_ANSWER_REFUSED with
// `refusal`) and wakes the client. False when the client had withdrawn its
// offer already: the region must not be read then.
bool RegionAnswer(const Region& r, uint32_t answer, uint32_t refusal, pid_t serverPid);

// A sentence for the server's log: why a region was refused.
const char* RegionRefusalText(uint32_t refusal);

// --- Client side ---

// Before an offer: the answer goes back to pending.
void RegionPrepareOffer(const Region& r);

// Waits up to `timeoutMs` for the server's answer and returns it. Without an
// answer in time, withdraws the offer and returns VRN_ANSWER_WITHDRAWN (an
// answer that comes at the same moment wins, and is returned).
uint32_t RegionAwaitAnswer(const Region& r, int timeoutMs);

// Wakes the server when it sleeps: one eventfd write (errors ignored).
void RegionWakeServer(const Region& r);

// Reads the eventfd's count back to 0 (server side, after a wake-up).
void RegionDrainWakeups(const Region& r);

#endif  // VRN_PLATFORM_REGION_H
