// Sending one request: the way it goes out, decided once per send (the
// process's region, or a connection on the queue), and what follows a write
// (the note for a later replay, the report of lost lines, the region's look
// at its server). Internal to the client library; the API, the script
// reader and the REXX functions send through here.
#ifndef VRN_CLIENT_SEND_REQUEST_H
#define VRN_CLIENT_SEND_REQUEST_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "client_state.h"
#include "vrn_protocol.h"

// Where a request goes: into the region while it takes requests, else on
// `connection` (held for the caller, AcquireConnection), else nowhere.
struct Route {
  bool region = false;
  Connection* connection = nullptr;
  bool Any() const { return region || connection != nullptr; }
};

// The way a request with `code` goes out: the region while it takes every
// request (for a server that reads it, or waiting for the next one); else
// the current connection; when there is none, for the requests of the
// functions that connect by themselves (RQ_TRACE, RQ_REGISTER) a new one to a
// server that reads the queue (never started from here), which may hand the
// region over; for the others, after the server was lost, the one that
// another thread is making right now. Nowhere when there is none: nothing is
// to be sent, and an RQ_TRACE counts as lost when the server was lost before
// (undelivered_lines.h). Never waits for the server, only for a connect in
// progress (and the server's answer to a region it is offered).
Route RouteFor(uint32_t code);

// Sends `code` with the text of the filled record `rq` the way `route` says,
// and lets go of its connection. 1 when queued (written into the region, or
// the datagram sent), 0 when not. On the queue: when the server has gone, the
// connection and the ready semaphore are let go (ServerGone); if a new server
// already reads the queue, the library connects to it (telling it the
// registrations again) and writes the record there. In the region: the
// call's own stamp, thread id and time go in, and `recordFlags`
// (VRN_RECORD_ECHO, VRN_RECORD_LOST_REPORT). A request that was taken is
// noted for a later replay (registrations.h). A trace message that is not
// taken is counted, and after a request that is taken (other than
// RQ_STOP_PROCESS) the report of the lines counted before follows it
// (undelivered_lines.h). Waits for the server only within the back-pressure
// limit (2 s once).
int SendOn(const Route& route, uint32_t code, const TraceRequest* rq, uint8_t recordFlags = 0);

// SendOn with a record stamped with the local time and the calling thread's
// id, `text` copied with its NUL (NULL is taken as ""; a text longer than 2051
// characters is cut at 2051) and the rest of the field zeroed.
int SendTextOn(const Route& route, uint32_t code, const char* text, uint8_t recordFlags = 0);

// RouteFor(code), then SendTextOn. 1 (TRUE) when queued, 0 (FALSE) when
// there is no way out or the write failed. Safe to call from any thread at
// any time.
int SendRequest(uint32_t code, const char* text);

// A trace message formatted as vsnprintf does (at most `maxChars`
// characters), from the calling thread, with `recordFlags`. In the region it
// is formatted in place; nothing is formatted when there is no way out.
void SendFormattedTrace(uint8_t recordFlags, size_t maxChars, const char* format, va_list args);

// SendRequest(RQ_OPEN_TRACE, fileName): sends nothing while not connected,
// and leaves the server's append switch as it is.
int SendOpenTrace(const char* fileName);

// Sends the report of the lines counted as not taken, when there are any, as
// a trace message of the calling thread the way requests go now. A report
// that is not taken either keeps them counted.
void SendUndeliveredReport();

#endif  // VRN_CLIENT_SEND_REQUEST_H
