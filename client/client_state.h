// The process-wide connection of the client library: one queue handle shared
// by every thread, the ready semaphore held since VrnInitProcess, and the
// registration counter. Sending takes no lock: threads that send and drop the
// connection at the same moment meet only in atomics. Connecting takes one
// lock, so that a server started anew is told this process's registrations
// (registrations.h) once, before any other request reaches it.
#ifndef VRN_CLIENT_STATE_H
#define VRN_CLIENT_STATE_H

#include <stdint.h>

#include <atomic>

#include "event_sem.h"
#include "queue.h"

// One opened queue handle. Once published it is never freed (only closed), so
// a thread that read the pointer can always look at it; `users` counts the
// senders that are writing on it, and its top bit marks it dropped.
struct Connection {
  QueueClient queue;
  std::atomic<uint32_t> users{0};
  std::atomic<bool> closed{false};
  Connection* nextDropped = nullptr;  // keeps dropped handles reachable
};

// The connection writers use, or null when not connected. Pair with
// ReleaseConnection; while held, the queue handle stays open.
Connection* AcquireConnection();
void ReleaseConnection(Connection* c);

// Makes `c` no longer the connection (if it still is) and closes its handle
// as soon as the last sender using it has finished. True when this call
// dropped it.
bool DropConnection(Connection* c);

// A write on `c` found that the server has gone: drops `c` and lets go of the
// ready semaphore handle, so that this process does not keep a dead server's
// semaphore alive and a later VrnInitProcess starts a new server.
void ServerGone(Connection* c);

// For VrnInitProcess: keeps the connection while it still reaches the server
// that reads the queue now; drops one whose server has gone (ServerGone);
// then connects as ClientConnect does. 0 when connected afterwards, else the
// queue's error code.
int ClientReconnect();

// The ready semaphore handle from VrnInitProcess, taken over by the state
// (`sem` must come from new). A handle held before is closed.
void KeepReadySem(EventSem* sem);
// Hands the held semaphore handle back to the caller (null when none).
EventSem* TakeReadySem();

// The registration counter, unsigned 16-bit as the API reports it.
extern std::atomic<uint16_t> gRegistrations;

#endif  // VRN_CLIENT_STATE_H
