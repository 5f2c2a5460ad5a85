#include "region_handover.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "clocks.h"
#include "futex.h"
#include "pid_watch.h"
#include "region_lanes.h"
#include "registrations.h"
#include "request_record.h"

namespace {

// A region of 64 lanes of 512 KiB (32 MiB, of which only the lanes in use
// take memory): a burst of some 5,000 typical lines per thread fits its lane.
constexpr uint32_t REGION_LANES = 64;
constexpr uint32_t DEFAULT_LANE_KIB = 512;

// VRN_REGION_KIB: the size of each lane in KiB, a power of two from 64 to
// 16384; anything else is the default.
uint32_t LaneBytes() {
  const char* text = getenv("VRN_REGION_KIB");
  const unsigned long kib = text != nullptr ? strtoul(text, nullptr, 10) : 0;
  const uint64_t bytes = static_cast<uint64_t>(kib) * 1024;
  if (bytes < VRN_REGION_MIN_LANE_BYTES || bytes > VRN_REGION_MAX_LANE_BYTES ||
      (bytes & (bytes - 1)) != 0) {
    return DEFAULT_LANE_KIB * 1024;
  }
  return static_cast<uint32_t>(bytes);
}

// Tests only: VRN_TEST_REGION_DAMAGE=version or =indices spoils the header
// before the offer, as a broken or foreign library would.
void DamageWhenAsked(const Region& r) {
  const char* damage = getenv("VRN_TEST_REGION_DAMAGE");
  if (damage == nullptr) return;
  VrnRegionHeader* h = RegionHeaderOf(r);
  if (strcmp(damage, "version") == 0) h->version = VRN_REGION_VERSION + 98;
  if (strcmp(damage, "indices") == 0) StoreRelaxed(&RegionLane(r, 0)->consumed, 8);
}

bool MakeRegion() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  ClientConnection& cc = gClient.connection;
  if (cc.regionMade.load(std::memory_order_acquire)) return true;
  if (!RegionCreate(REGION_LANES, LaneBytes(), &cc.region)) return false;
  cc.regionMade.store(true, std::memory_order_release);
  return true;
}

// The server that `q` reaches still reads the region: accepted by it before,
// not let go of, and that server lives.
bool StillServed(const QueueClient* q) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  const pid_t server = gClient.connection.regionServer;
  if (!gClient.connection.regionMade.load(std::memory_order_acquire) || server == 0) return false;
  const VrnRegionHeader* h = RegionHeaderOf(gClient.connection.region);
  return q->ownerPid == server && LoadAcquire(&h->answer) == VRN_ANSWER_ACCEPTED &&
         LoadAcquire(&h->serverPid) == static_cast<uint32_t>(server) && !RegionServerGone();
}

void ForgetServer() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  if (gClient.connection.regionServerFd >= 0) close(gClient.connection.regionServerFd);
  gClient.connection.regionServerFd = -1;
  gClient.connection.regionServer = 0;
}

// Hands the region to the server of `q` and waits for its answer.
bool Offer(QueueClient* q) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  ClientConnection& cc = gClient.connection;
  if (!MakeRegion()) return false;
  DamageWhenAsked(cc.region);
  RegionPrepareOffer(cc.region);
  TraceRequest rq;
  FillRequest(&rq, "");
  if (QueueWriteHandover(q, &rq, cc.region.memFd, cc.region.eventFd) != QUEUE_OK) return false;
  if (RegionAwaitAnswer(cc.region, REGION_ANSWER_WAIT_MS) != VRN_ANSWER_ACCEPTED) return false;
  ForgetServer();
  const pid_t server = static_cast<pid_t>(LoadAcquire(&RegionHeaderOf(cc.region)->serverPid));
  gClient.connection.regionServer = server;
  gClient.connection.regionServerFd = PidWatchOpen(server);
  return true;
}

}  // namespace

bool RegionWanted() {
  std::atomic<uint32_t>& transport = gClient.connection.transport;
  uint32_t t = transport.load(std::memory_order_acquire);
  if (t == TRANSPORT_UNDECIDED) {
    const char* chosen = getenv("VRN_TRANSPORT");
    t = chosen != nullptr && strcmp(chosen, "socket") == 0 ? TRANSPORT_SOCKET : TRANSPORT_REGION;
    transport.store(t, std::memory_order_release);
  }
  return t == TRANSPORT_REGION;
}

int TakeRegionOver(QueueClient* q) {
  if (!RegionWanted()) return QUEUE_OK;
  ClientConnection& cc = gClient.connection;
  if (StillServed(q) || (q->regionVersion == VRN_REGION_VERSION && Offer(q))) {
    cc.nextRegionCheckNs.store(0, std::memory_order_relaxed);
    cc.regionUse.store(REGION_LIVE);
    return QUEUE_OK;
  }
  // This server does not read it: the queue carries everything, and what
  // the region holds for a server that has gone goes first. A writer that
  // was still in it finds it out of use after its write and has it sent too.
  ForgetServer();
  cc.regionUse.store(REGION_UNUSED);
  return cc.regionMade.load(std::memory_order_acquire) ? DrainRegionOnto(q) : QUEUE_OK;
}

void OrphanRegion() {
  ForgetServer();
  gClient.connection.regionUse.store(REGION_ORPHANED);
}

bool RegionServerGone() {
  const ClientConnection& cc = gClient.connection;
  const int fd = gClient.connection.regionServerFd;
  if (!cc.regionMade.load(std::memory_order_acquire) || fd < 0) return true;
  return LoadAcquire(&RegionHeaderOf(cc.region)->closed) != 0 || PidWatchEnded(fd);
}

int DrainRegionOnto(QueueClient* q) {
  const Region& r = gClient.connection.region;
  struct Left {
    int64_t key;
    uint32_t lane;
    uint64_t pos;
  };
  std::vector<Left> left;
  std::vector<uint64_t> ends(r.laneCount, 0);
  for (uint32_t lane = 0; lane < r.laneCount; ++lane) {
    ends[lane] = LaneWalkUnwritten(r, lane, [&](const VrnRegionRecord& h, uint64_t pos) {
      left.push_back(Left{h.monoNs, lane, pos});
    });
  }
  // A lane's records are in key order already; stable keeps it so at ties.
  std::stable_sort(left.begin(), left.end(), [](const Left& a, const Left& b) { return a.key < b.key; });
  for (const Left& l : left) {
    VrnRegionRecord h;
    const char* text = nullptr;
    if (!LaneReadRecord(r, l.lane, l.pos, ends[l.lane], &h, &text)) continue;
    TraceRequest rq;
    memset(&rq, 0, sizeof rq);
    rq.stamp = h.stamp;
    rq.tid = h.tid;
    memcpy(rq.text, text, h.textLength);
    if (int rc = QueueWrite(q, h.code, &rq, sizeof rq)) return rc;
    LaneRelease(r, l.lane, l.pos + h.size);
  }
  for (uint32_t lane = 0; lane < r.laneCount; ++lane) {
    if (ends[lane] > LaneConsumed(r, lane)) LaneRelease(r, lane, ends[lane]);
  }
  CommitRegionNotes();
  return QUEUE_OK;
}

RegionBacklog RegionBacklogNow() {
  RegionBacklog b;
  const ClientConnection& cc = gClient.connection;
  if (!cc.regionMade.load(std::memory_order_acquire)) return b;
  const Region& r = cc.region;
  for (uint32_t lane = 0; lane < r.laneCount; ++lane) {
    b.ends[lane] = LaneWalkUnwritten(r, lane, [&](const VrnRegionRecord& h, uint64_t) {
      ++b.requests;
      b.lines += h.code == RQ_TRACE;
    });
  }
  return b;
}

bool RegionWrittenUpTo(const RegionBacklog& b) {
  const ClientConnection& cc = gClient.connection;
  if (!cc.regionMade.load(std::memory_order_acquire)) return true;
  for (uint32_t lane = 0; lane < cc.region.laneCount; ++lane) {
    if (LaneConsumed(cc.region, lane) < b.ends[lane]) return false;
  }
  return true;
}

void AwaitRegionProgress(int64_t timeoutNs) {
  const Region& r = gClient.connection.region;
  VrnRegionHeader* h = RegionHeaderOf(r);
  // Counted among the waiting writers, so that the server bumps spaceSeq
  // after the batch it writes; a sleeping server is woken for the records.
  const uint32_t seq = LoadAcquire(&h->spaceSeq);
  FetchAdd(&h->writersWaiting, 1);
  if (LoadRelaxed(&h->asleep) != 0 && Exchange(&h->asleep, 0) != 0) RegionWakeServer(r);
  FutexWait(&h->spaceSeq, seq, timeoutNs);
  FetchSub(&h->writersWaiting, 1);
}
