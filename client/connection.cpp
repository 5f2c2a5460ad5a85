#include "connection.h"

#include <new>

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

// Opens the queue, tells a new server what this process had registered, and
// publishes the connection. The caller found no connection.
int ConnectLocked() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  EnsureStdDescriptors();
  Connection* c = new (std::nothrow) Connection;
  if (c == nullptr) return QUEUE_FAILED;
  int rc = QueueOpen(VRN_QUEUE_NAME, &c->queue);
  if (rc == QUEUE_OK) rc = ReplayRegistrations(&c->queue);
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

void ServerGoneLocked(Connection* c) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  if (gClient.connection.current.load(std::memory_order_acquire) != c) return;
  // Noted before the drop: a thread that finds no connection from then on
  // knows that the server went and that a connection may come back.
  NoteServerLost();
  DropLocked(c);
  CloseSem(gClient.connection.readySem);
  gClient.connection.readySem = nullptr;
}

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

bool ClientIsConnected() {
  return gClient.connection.current.load(std::memory_order_acquire) != nullptr;
}

int ClientConnect() {
  if (ClientIsConnected()) return QUEUE_OK;
  MutexLock hold(&gClient.connection.lock);
  // Another thread may have connected while this one waited.
  if (ClientIsConnected()) return QUEUE_OK;
  return ConnectLocked();
}

bool ClientAwaitConnect() {
  if (ClientIsConnected()) return true;
  MutexLock hold(&gClient.connection.lock);
  return ClientIsConnected();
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
  }
  return ConnectLocked();
}

void DropConnection() {
  MutexLock hold(&gClient.connection.lock);
  DropLocked(gClient.connection.current.load(std::memory_order_acquire));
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
