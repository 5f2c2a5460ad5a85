#include "client_state.h"

#include <pthread.h>

#include <mutex>
#include <new>

#include "client_internal.h"
#include "registrations.h"
#include "runtime_dir.h"
#include "undelivered_lines.h"
#include "vrn_protocol.h"

std::atomic<uint16_t> gRegistrations{0};

namespace {

constexpr uint32_t DROPPED = 1u << 31;

std::atomic<Connection*> gConnection{nullptr};
std::atomic<Connection*> gDropped{nullptr};
std::atomic<EventSem*> gReadySem{nullptr};

// Held while a connection is made and published; held across fork, so that a
// forked child finds it free.
std::mutex connectLock;

void LockForFork() { connectLock.lock(); }
void UnlockAfterFork() { connectLock.unlock(); }

__attribute__((constructor)) void RegisterForkHandler() {
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
}

void CloseOnce(Connection* c) {
  if (!c->closed.exchange(true, std::memory_order_acq_rel)) QueueClose(&c->queue);
}

void CloseSem(EventSem* sem) {
  if (sem == nullptr) return;
  EventSemClose(sem);
  delete sem;
}

// Opens the queue, tells a new server what this process had registered, and
// publishes the connection. Caller holds connectLock and found no connection.
int ConnectLocked() {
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
  gConnection.store(c, std::memory_order_release);
  NoteServerReached();
  return QUEUE_OK;
}

}  // namespace

Connection* AcquireConnection() {
  Connection* c = gConnection.load(std::memory_order_acquire);
  while (c != nullptr) {
    uint32_t before = c->users.fetch_add(1, std::memory_order_acq_rel);
    if ((before & DROPPED) == 0) return c;
    // Dropped between our load and our count: let go and look again.
    ReleaseConnection(c);
    c = gConnection.load(std::memory_order_acquire);
  }
  return nullptr;
}

void ReleaseConnection(Connection* c) {
  uint32_t before = c->users.fetch_sub(1, std::memory_order_acq_rel);
  if (before == (DROPPED | 1u)) CloseOnce(c);
}

bool DropConnection(Connection* c) {
  Connection* expected = c;
  if (!gConnection.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
    return false;
  }
  // Dropped handles stay allocated: a late sender may still read `users`.
  Connection* head = gDropped.load(std::memory_order_relaxed);
  do {
    c->nextDropped = head;
  } while (!gDropped.compare_exchange_weak(head, c, std::memory_order_acq_rel));
  if (c->users.fetch_or(DROPPED, std::memory_order_acq_rel) == 0) CloseOnce(c);
  return true;
}

bool ClientIsConnected() {
  return gConnection.load(std::memory_order_acquire) != nullptr;
}

int ClientConnect() {
  if (ClientIsConnected()) return QUEUE_OK;
  std::lock_guard<std::mutex> hold(connectLock);
  // Another thread may have connected while this one waited.
  if (ClientIsConnected()) return QUEUE_OK;
  return ConnectLocked();
}

bool ClientAwaitConnect() {
  if (ClientIsConnected()) return true;
  std::lock_guard<std::mutex> hold(connectLock);
  return ClientIsConnected();
}

void ServerGone(Connection* c) {
  // Noted before the drop: a thread that finds no connection from then on
  // knows that the server went and that a connection may come back.
  if (gConnection.load(std::memory_order_acquire) != c) return;
  NoteServerLost();
  if (!DropConnection(c)) return;
  CloseSem(TakeReadySem());
}

int ClientReconnect() {
  std::lock_guard<std::mutex> hold(connectLock);
  if (Connection* c = AcquireConnection()) {
    const bool reaches = QueueCheck(VRN_QUEUE_NAME, &c->queue) == QUEUE_OK;
    ReleaseConnection(c);
    if (reaches) return QUEUE_OK;
    ServerGone(c);
  }
  return ConnectLocked();
}

void KeepReadySem(EventSem* sem) {
  CloseSem(gReadySem.exchange(sem, std::memory_order_acq_rel));
}

EventSem* TakeReadySem() {
  return gReadySem.exchange(nullptr, std::memory_order_acq_rel);
}
