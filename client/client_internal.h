// Operations shared by the parts of the client library (API, script reader,
// REXX functions). Internal: nothing here leaves libkvl_vrn.so (the library is
// built with hidden visibility and an export map of Vrn*/VRN* only).
#ifndef VRN_CLIENT_INTERNAL_H
#define VRN_CLIENT_INTERNAL_H

#include <stdint.h>

// Sends one request on the current connection: a TraceRequest stamped with the
// local time and the calling thread's id, `text` copied with its NUL (NULL is
// taken as ""; a text longer than 2051 characters is cut at 2051) and the rest
// of the field zeroed. Never connects by itself and never waits for the server
// beyond the queue's back-pressure limit (2 s once).
// Returns 1 (TRUE) when the element was queued, 0 (FALSE) when not connected
// or the write failed. When the write finds that the server has gone, the
// connection and the ready semaphore are let go; a server started since is
// reached at once (see SendRecord), else the next connecting call opens the
// queue anew. Safe to call from any thread at any time.
int SendRequest(uint32_t code, const char* text);

// If connected, SendRequest(RQ_OPEN_TRACE, fileName); otherwise sends nothing
// and returns 0. Leaves the server's append switch as it is.
int SendOpenTrace(const char* fileName);

// True while the library holds an open queue handle.
bool ClientIsConnected();

// Opens the server queue when not connected (never starts a server, never
// touches the ready semaphore). Returns 0 when connected afterwards, else the
// queue's error code (QUEUE_NOT_FOUND when no server reads the queue).
int ClientConnect();

// Waits for a connection that another thread is making right now, if any;
// true when connected afterwards. Never connects itself.
bool ClientAwaitConnect();

#endif  // VRN_CLIENT_INTERNAL_H
