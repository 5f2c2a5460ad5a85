// Building and sending one TraceRequest. Internal to the client library.
#ifndef VRN_CLIENT_SEND_REQUEST_H
#define VRN_CLIENT_SEND_REQUEST_H

#include <stdarg.h>
#include <stdint.h>

#include "vrn_protocol.h"

// Fills `stamp` with the local date and time and `tid` with the calling
// thread's kernel id; `text` is left to the caller.
void StampRequest(TraceRequest* rq);

// Copies `text` (NULL is "") into rq->text, cut at VRN_TEXT_MAX characters,
// and zeroes the rest of the field.
void SetRequestText(TraceRequest* rq, const char* text);

// Formats into rq->text as vsnprintf does, at most `maxChars` characters (a
// NULL format gives ""), and zeroes the rest of the field.
void FormatRequestText(TraceRequest* rq, size_t maxChars, const char* format, va_list args);

// Writes a filled record on the current connection. 1 when queued, 0 when
// not connected or the write failed. When the server has gone, the connection
// and the ready semaphore are let go; if a new server already reads the
// queue, the library connects to it (telling it the registrations again) and
// writes the record there. A queued record is noted for a later replay
// (registrations.h). A trace message that is not taken is counted, and after
// a request that is taken (other than RQ_STOP_PROCESS) the report of the
// lines counted before follows it (undelivered_lines.h).
int SendRecord(uint32_t code, const TraceRequest* rq);

// Sends the report of the lines counted as not taken, when there are any, as
// a trace message of the calling thread. A report that is not taken either
// keeps them counted.
void SendUndeliveredReport();

#endif  // VRN_CLIENT_SEND_REQUEST_H
