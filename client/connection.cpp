#include "connection.h"

#include <new>

#include "clocks.h"
#include "futex.h"
#include "region_handover.h"
#include "registrations.h"
#include "runtime_dir.h"
#include "undelivered_lines.h"
#include "vrn_protocol.h"

namespace {

constexpr uint32_t DROPPED = 1u << 31;

void CloseOnce(Connection* c) {
  if (!c->closed.exchange(true, std::memory_order_acq_rel)) QueueClose(&c->queue);
}

void CloseSem(EventSem* sem) {
  if (sem == nullptr) return;
  EventSemClose(sem);
  delete sem;
}

// The generation of the queue's owner now, for the sends into the region.
void NoteGeneration() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  ClientConnection& cc = gClient.connection;
  const uint64_t* word = cc.generationWord.load(std::memory_order_acquire);
  if (word == nullptr) {
    word = QueueMapGeneration(VRN_QUEUE_NAME);
    cc.generationWord.store(word, std::memory_order_release);
  }
  if (word != nullptr) cc.generation.store(LoadAcquire(word), std::memory_order_relaxed);
}

// Opens the queue, tells a new server what this process had registered,
// gives it the region (or what the region holds), and publishes the
// connection. The caller found no connection.
int ConnectLocked() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  EnsureStdDescriptors();
  Connection* c = new (std::nothrow) Connection;
  if (c == nullptr) return QUEUE_FAILED;
  int rc = QueueOpen(VRN_QUEUE_NAME, &c->queue);
  if (rc == QUEUE_OK) NoteGeneration();
  if (rc == QUEUE_OK) rc = ReplayRegistrations(&c->queue);
  if (rc == QUEUE_OK) rc = TakeRegionOver(&c->queue);
  if (rc != QUEUE_OK) {
    QueueClose(&c->queue);
    delete c;
    return rc;
  }
  gClient.connection.current.store(c, std::memory_order_release);
  NoteServerReached();
  return QUEUE_OK;
}

// Makes `c` no longer the connection (if it still is) and closes its handle
// as soon as the last sender using it has finished. True when this call
// dropped it.
bool DropLocked(Connection* c) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  Connection* expected = c;
  if (c == nullptr || !gClient.connection.current.compare_exchange_strong(
                          expected, nullptr, std::memory_order_acq_rel)) {
    return false;
  }
  c->nextDropped = gClient.connection.dropped;
  gClient.connection.dropped = c;
  if (c->users.fetch_or(DROPPED, std::memory_order_acq_rel) == 0) CloseOnce(c);
  return true;
}

// The server has gone: the connection and the ready semaphore are let go of,
// and a region it read waits for the next server.
void LoseServerLocked() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  // Noted before the drop: a thread that finds no connection from then on
  // knows that the server went and that a connection may come back.
  NoteServerLost();
  DropLocked(gClient.connection.current.load(std::memory_order_acquire));
  CloseSem(gClient.connection.readySem);
  gClient.connection.readySem = nullptr;
  if (gClient.connection.regionUse.load() == REGION_LIVE) OrphanRegion();
}

void ServerGoneLocked(Connection* c) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  if (gClient.connection.current.load(std::memory_order_acquire) != c) return;
  LoseServerLocked();
}

bool HasConnection() { return gClient.connection.current.load(std::memory_order_acquire) != nullptr; }

}  // namespace

Connection* AcquireConnection() {
  std::atomic<Connection*>& current = gClient.connection.current;
  Connection* c = current.load(std::memory_order_acquire);
  while (c != nullptr) {
    uint32_t before = c->users.fetch_add(1, std::memory_order_acq_rel);
    if ((before & DROPPED) == 0) return c;
    // Dropped between our load and our count: let go and look again.
    ReleaseConnection(c);
    c = current.load(std::memory_order_acquire);
  }
  return nullptr;
}

void ReleaseConnection(Connection* c) {
  uint32_t before = c->users.fetch_sub(1, std::memory_order_acq_rel);
  if (before == (DROPPED | 1u)) CloseOnce(c);
}

bool RegionInUse() {
  const uint32_t use = gClient.connection.regionUse.load(std::memory_order_acquire);
  return use == REGION_LIVE || use == REGION_ORPHANED;
}

bool ClientIsConnected() {
  return gClient.connection.current.load(std::memory_order_acquire) != nullptr || RegionInUse();
}

int ClientConnect() {
  if (HasConnection()) return QUEUE_OK;
  MutexLock hold(&gClient.connection.lock);
  // Another thread may have connected while this one waited.
  if (HasConnection()) return QUEUE_OK;
  return ConnectLocked();
}

bool ClientAwaitConnect() {
  if (HasConnection()) return true;
  MutexLock hold(&gClient.connection.lock);
  return HasConnection();
}

void ServerGone(Connection* c) {
  // Threads that find the same server gone drop it once; the others need not
  // wait for the lock to learn that.
  if (gClient.connection.current.load(std::memory_order_acquire) != c) return;
  MutexLock hold(&gClient.connection.lock);
  ServerGoneLocked(c);
}

int ClientReconnect() {
  MutexLock hold(&gClient.connection.lock);
  if (Connection* c = AcquireConnection()) {
    const bool reaches = QueueCheck(VRN_QUEUE_NAME, &c->queue) == QUEUE_OK;
    ReleaseConnection(c);
    if (reaches) return QUEUE_OK;
    ServerGoneLocked(c);
  } else if (RegionInUse()) {
    // The region waits for a server, or its server may have gone unseen.
    if (gClient.connection.regionUse.load() == REGION_LIVE && !RegionServerGone() &&
        !ServerReplaced()) {
      return QUEUE_OK;
    }
    LoseServerLocked();
  }
  return ConnectLocked();
}

void DropConnection() {
  MutexLock hold(&gClient.connection.lock);
  DropLocked(gClient.connection.current.load(std::memory_order_acquire));
  // The region takes nothing new until the next connection; what it holds
  // is its server's, or, orphaned, the next server's.
  if (RegionInUse()) gClient.connection.regionUse.store(REGION_PARKED);
}

bool ServerReplaced() {
  const ClientConnection& cc = gClient.connection;
  const uint64_t* word = cc.generationWord.load(std::memory_order_acquire);
  return word != nullptr && LoadAcquire(word) != cc.generation.load(std::memory_order_relaxed);
}

void CheckRegionServer() {
  ClientConnection& cc = gClient.connection;
  if (!gClient.connection.lock.TryLock()) return;
  if (cc.regionUse.load() == REGION_LIVE && (RegionServerGone() || ServerReplaced())) {
    LoseServerLocked();
  }
  if (cc.regionUse.load() == REGION_ORPHANED && cc.current.load() == nullptr) {
    // A server that reads the queue now takes the region over; without one
    // it goes on waiting (and a new generation seen meanwhile counts as seen).
    if (ConnectLocked() != QUEUE_OK) {
      NoteServerLost();
      NoteGeneration();
    }
  }
  cc.nextRegionCheckNs.store(MonotonicNs() + static_cast<int64_t>(REGION_CHECK_MS) * 1000000,
                             std::memory_order_relaxed);
  gClient.connection.lock.Unlock();
}

namespace {

RegionClaim ClaimRegionLocked() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  ClientConnection& cc = gClient.connection;
  const uint32_t use = cc.regionUse.load();
  if (use == REGION_UNUSED || use == REGION_OFFER_DUE) return CLAIM_HELD;  // nothing waits in it
  if (!RegionServerGone()) return CLAIM_HELD;
  if (use == REGION_LIVE) LoseServerLocked();
  // The queue handle of a server that no longer reads the region.
  DropLocked(cc.current.load(std::memory_order_acquire));
  if (ConnectLocked() != QUEUE_OK) {
    NoteGeneration();
    return CLAIM_NO_SERVER;
  }
  if (use == REGION_PARKED) {
    // VrnStopProcess ended the connection: the new server reads what the
    // region holds, and nothing new goes in.
    DropLocked(cc.current.load(std::memory_order_acquire));
    if (RegionInUse()) cc.regionUse.store(REGION_PARKED);
  }
  return CLAIM_TAKEN;
}

}  // namespace

RegionClaim ClaimRegionForEnd(bool tryOnly) {
  if (tryOnly) {
    if (!gClient.connection.lock.TryLock()) return CLAIM_BUSY;
    // A connect tells the notes under their lock; an exit run from a signal
    // handler may have interrupted this very thread while it held it.
    if (!gClient.notes.lock.TryLock()) {
      gClient.connection.lock.Unlock();
      return CLAIM_BUSY;
    }
    gClient.notes.lock.Unlock();
    const RegionClaim claim = ClaimRegionLocked();
    gClient.connection.lock.Unlock();
    return claim;
  }
  MutexLock hold(&gClient.connection.lock);
  return ClaimRegionLocked();
}

void ResendStrandedRegion() {
  ClientConnection& cc = gClient.connection;
  MutexLock hold(&gClient.connection.lock);
  if (cc.regionUse.load() != REGION_UNUSED || !cc.regionMade.load()) return;
  if (Connection* c = cc.current.load(std::memory_order_acquire)) DrainRegionOnto(&c->queue);
}

bool OfferOwedRegion() {
  ClientConnection& cc = gClient.connection;
  MutexLock hold(&gClient.connection.lock);
  if (cc.regionUse.load() == REGION_OFFER_DUE) {
    Connection* c = cc.current.load(std::memory_order_acquire);
    if (c == nullptr || TakeRegionOver(&c->queue) != QUEUE_OK) cc.regionUse.store(REGION_UNUSED);
  }
  return RegionInUse();
}

void KeepReadySem(EventSem* sem) {
  EventSem* before;
  {
    MutexLock hold(&gClient.connection.lock);
    before = gClient.connection.readySem;
    gClient.connection.readySem = sem;
  }
  CloseSem(before);
}

EventSem* TakeReadySem() {
  MutexLock hold(&gClient.connection.lock);
  EventSem* sem = gClient.connection.readySem;
  gClient.connection.readySem = nullptr;
  return sem;
}
