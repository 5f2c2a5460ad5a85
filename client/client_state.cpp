#include "client_state.h"

#include <new>

#include "client_internal.h"
#include "runtime_dir.h"
#include "vrn_protocol.h"

std::atomic<uint16_t> gRegistrations{0};

namespace {

constexpr uint32_t DROPPED = 1u << 31;

std::atomic<Connection*> gConnection{nullptr};
std::atomic<Connection*> gDropped{nullptr};
std::atomic<EventSem*> gReadySem{nullptr};

void CloseOnce(Connection* c) {
  if (!c->closed.exchange(true, std::memory_order_acq_rel)) QueueClose(&c->queue);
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
  EnsureStdDescriptors();
  Connection* c = new (std::nothrow) Connection;
  if (c == nullptr) return QUEUE_FAILED;
  int rc = QueueOpen(VRN_QUEUE_NAME, &c->queue);
  if (rc != QUEUE_OK) {
    delete c;
    return rc;
  }
  // Two threads connecting at once: the first to publish wins, the other
  // closes its own handle (never published, so nobody else can hold it).
  Connection* expected = nullptr;
  if (!gConnection.compare_exchange_strong(expected, c, std::memory_order_acq_rel)) {
    QueueClose(&c->queue);
    delete c;
  }
  return QUEUE_OK;
}

void KeepReadySem(EventSem* sem) {
  EventSem* old = gReadySem.exchange(sem, std::memory_order_acq_rel);
  if (old != nullptr) {
    EventSemClose(old);
    delete old;
  }
}

EventSem* TakeReadySem() {
  return gReadySem.exchange(nullptr, std::memory_order_acq_rel);
}
