// Sending one request: which connection it goes out on, decided once per
// send, and what follows a write (the note for a later replay, the report of
// lost lines). Internal to the client library; the API, the script reader and
// the REXX functions send through here.
#ifndef VRN_CLIENT_SEND_REQUEST_H
#define VRN_CLIENT_SEND_REQUEST_H

#include <stdint.h>

#include "client_state.h"
#include "vrn_protocol.h"

// The connection a request with `code` goes out on, held for the caller
// (AcquireConnection): the current one; when there is none, for the requests
// of the functions that connect by themselves (RQ_TRACE, RQ_REGISTER) a new
// one to a server that reads the queue (never started from here); for the
// others, after the server was lost, the one that another thread is making
// right now. Null when there is none: nothing is to be sent, and an RQ_TRACE
// counts as lost when the server was lost before (undelivered_lines.h).
// Never waits for the server, only for a connect in progress.
Connection* ConnectionFor(uint32_t code);

// Writes the filled record on `c`, from ConnectionFor, and lets go of `c`.
// 1 when queued, 0 when the write failed. When the server has gone, the
// connection and the ready semaphore are let go (ServerGone); if a new server
// already reads the queue, the library connects to it (telling it the
// registrations again) and writes the record there. A queued record is noted
// for a later replay (registrations.h). A trace message that is not taken is
// counted, and after a request that is taken (other than RQ_STOP_PROCESS) the
// report of the lines counted before follows it (undelivered_lines.h). Waits
// for the server only within the queue's back-pressure limit (2 s once).
int SendOn(Connection* c, uint32_t code, const TraceRequest* rq);

// SendOn with a record stamped with the local time and the calling thread's
// id, `text` copied with its NUL (NULL is taken as ""; a text longer than 2051
// characters is cut at 2051) and the rest of the field zeroed.
int SendTextOn(Connection* c, uint32_t code, const char* text);

// ConnectionFor(code), then SendTextOn. 1 (TRUE) when queued, 0 (FALSE) when
// there is no connection or the write failed. Safe to call from any thread at
// any time.
int SendRequest(uint32_t code, const char* text);

// SendRequest(RQ_OPEN_TRACE, fileName): sends nothing while not connected,
// and leaves the server's append switch as it is.
int SendOpenTrace(const char* fileName);

// Sends the report of the lines counted as not taken, when there are any, as
// a trace message of the calling thread on the current connection. A report
// that is not taken either keeps them counted.
void SendUndeliveredReport();

#endif  // VRN_CLIENT_SEND_REQUEST_H
