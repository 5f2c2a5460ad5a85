// The process's region and the servers it goes to: offering it to a server
// that takes regions (protocol/vrn_region.h), going on with one that still
// reads it, and, when a server will not take it, sending what it still holds
// on the queue instead. Internal to the client library; everything here runs
// under gClient.connection.lock, while a connection is made.
#ifndef VRN_CLIENT_REGION_HANDOVER_H
#define VRN_CLIENT_REGION_HANDOVER_H

#include <stdint.h>

#include "client_state.h"
#include "queue.h"

// How long a client waits for a server's answer to its offer.
constexpr int REGION_ANSWER_WAIT_MS = 2000;

// True unless VRN_TRANSPORT=socket (read once, at the first connection).
bool RegionWanted();

// For a connection just opened on `q`, after the registrations were told
// again: the region goes on with this server when it still reads it (after
// VrnStopProcess); else it is offered, when the server takes regions of this
// version (made first, at the first offer; the answer is waited for, at
// most REGION_ANSWER_WAIT_MS); when it is taken the region carries every
// request from now on (REGION_LIVE). Otherwise the queue does (REGION_UNUSED)
// and whatever the region still holds for a server that has gone is sent on
// `q` first, in the order of the calls. QUEUE_OK, or the result of a write on
// `q` that failed.
int TakeRegionOver(QueueClient* q) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock);

// The region's server has ended or let go of it: the region waits for the
// next server (REGION_ORPHANED), and the server's pidfd is closed.
void OrphanRegion() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock);
// True when the region's server has ended or has let go of the region.
bool RegionServerGone() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock);

// Sends what the region holds that no server has written, in the order of
// the calls, on `q`, and counts it written. For a region out of use
// (REGION_UNUSED) only. QUEUE_OK, or the first failed write's result.
int DrainRegionOnto(QueueClient* q) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock);

// What the region holds that no server has written: each lane's published
// end at the look, and the requests (and among them the trace messages)
// before those ends.
struct RegionBacklog {
  uint64_t ends[VRN_REGION_MAX_LANES] = {};
  uint64_t requests = 0;
  uint64_t lines = 0;
};

// Looks at the region as it is; threads may go on writing after the look.
// Takes no lock (the region, once made, stays mapped). Empty when no region
// was made.
RegionBacklog RegionBacklogNow();

// True when the server has written every record before `b`'s ends (or the
// region was drained onto the queue).
bool RegionWrittenUpTo(const RegionBacklog& b);

// Waits until the server frees room in the region, at most `timeoutNs`.
void AwaitRegionProgress(int64_t timeoutNs);

#endif  // VRN_CLIENT_REGION_HANDOVER_H
