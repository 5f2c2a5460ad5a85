// The process-wide connection of the client library (gClient.connection): one
// queue handle shared by every thread, and the ready semaphore held since
// VrnInitProcess. Sending takes no lock: a sender holds the handle it writes
// on (AcquireConnection), and threads that send and drop the connection at
// the same moment meet only in atomics. Connecting and dropping take the
// connection's lock, so that a server started anew is told this process's
// registrations (registrations.h) once, before any other request reaches it.
// Internal to the client library.
#ifndef VRN_CLIENT_CONNECTION_H
#define VRN_CLIENT_CONNECTION_H

#include "client_state.h"
#include "event_sem.h"

// The connection writers use, or null when not connected. Pair with
// ReleaseConnection; while held, the queue handle stays open, even when
// another thread drops the connection meanwhile. Lock-free.
Connection* AcquireConnection();
void ReleaseConnection(Connection* c);

// True while the library holds an open queue handle, or its region takes
// requests (REGION_LIVE, REGION_ORPHANED).
bool ClientIsConnected();

// True while the region takes every request (REGION_LIVE or REGION_ORPHANED).
bool RegionInUse();

// Opens the server queue when not connected (never starts a server, never
// touches the ready semaphore). Returns 0 when connected afterwards, else the
// queue's error code (QUEUE_NOT_FOUND when no server reads the queue).
int ClientConnect() LOCKS_EXCLUDED(gClient.connection.lock);

// Waits for a connection that another thread is making right now, if any;
// true when connected afterwards. Never connects itself.
bool ClientAwaitConnect() LOCKS_EXCLUDED(gClient.connection.lock);

// For VrnInitProcess: keeps the connection while it still reaches the server
// that reads the queue now; drops one whose server has gone (ServerGone);
// then connects as ClientConnect does. 0 when connected afterwards, else the
// queue's error code.
int ClientReconnect() LOCKS_EXCLUDED(gClient.connection.lock);

// A write on `c` found that the server has gone: when `c` is still the
// connection, notes the loss (undelivered_lines.h), drops `c` and lets go of
// the ready semaphore handle, so that this process does not keep a dead
// server's semaphore alive and a later VrnInitProcess starts a new server.
void ServerGone(Connection* c) LOCKS_EXCLUDED(gClient.connection.lock);

// Makes the current connection, if any, no longer the connection; its handle
// closes as soon as the last sender using it has finished (VrnStopProcess).
// A region in use is parked: its server still writes what it holds.
void DropConnection() LOCKS_EXCLUDED(gClient.connection.lock);

// The region's look at its server, by a send whose time has come to it
// (nextRegionCheckNs): when the server has ended or let go of the region,
// the region waits for the next one (REGION_ORPHANED) and the connection and
// the ready semaphore are let go of as ServerGone does; an orphaned region
// is offered to a server that reads the queue now, by connecting to it
// (which tells it the registrations first). Never waits for a server and
// never starts one; skipped while another thread holds the connection's
// lock. The next look is due REGION_CHECK_MS later.
constexpr int REGION_CHECK_MS = 20;
void CheckRegionServer() LOCKS_EXCLUDED(gClient.connection.lock);

// For the end of the process: whether a server reads the region now
// (CLAIM_HELD: the one that read it before; also when no region is in use).
// When
// the region waits for one (its server has ended or let go of it, also
// after VrnStopProcess parked it), it is handed to a server that reads the
// queue now, after the registrations, as a send's look does (a server that
// will not take it gets what it holds on the queue); a region that
// VrnStopProcess had parked is parked again afterwards. With `tryOnly`, gives
// up when the connection's lock or the notes' lock is held (an exit handler
// must not wait for a thread that may never let go, nor for the thread that
// it interrupted). CLAIM_TAKEN when a server
// took it now; CLAIM_NO_SERVER when none reads the queue. Never starts a
// server.
enum RegionClaim { CLAIM_HELD, CLAIM_TAKEN, CLAIM_NO_SERVER, CLAIM_BUSY };
RegionClaim ClaimRegionForEnd(bool tryOnly) LOCKS_EXCLUDED(gClient.connection.lock);

// True when a server has taken the queue since the connection was made (its
// generation word counted up). Lock-free.
bool ServerReplaced();

// A write into the region found it out of use afterwards (the next server
// would not take it): what it holds goes out on the queue.
void ResendStrandedRegion() LOCKS_EXCLUDED(gClient.connection.lock);

// A forked child's first request: the region of its own is offered on the
// connection it inherited. True when the region takes requests afterwards.
bool OfferOwedRegion() LOCKS_EXCLUDED(gClient.connection.lock);

// The ready semaphore handle from VrnInitProcess, taken over by the state
// (`sem` must come from new). A handle held before is closed.
void KeepReadySem(EventSem* sem) LOCKS_EXCLUDED(gClient.connection.lock);
// Hands the held semaphore handle back to the caller (null when none).
EventSem* TakeReadySem() LOCKS_EXCLUDED(gClient.connection.lock);

#endif  // VRN_CLIENT_CONNECTION_H
