// Filling one TraceRequest: the stamp, the sender's thread id and the text.
// No state but two per-thread caches. Internal to the client library.
#ifndef VRN_CLIENT_REQUEST_RECORD_H
#define VRN_CLIENT_REQUEST_RECORD_H

#include <stdarg.h>
#include <stddef.h>

#include "vrn_protocol.h"

// Fills `stamp` with the local date and time and `tid` with the calling
// thread's kernel id; `text` is left to the caller.
void StampRequest(TraceRequest* rq);

// The local date and time now, and the CLOCK_REALTIME nanoseconds of the same
// reading.
void StampNow(VrnDateTime* stamp, int64_t* realNs);

// The calling thread's kernel id (cached per thread).
uint32_t CallerTid();

// Copies `text` (NULL is "") into rq->text, cut at VRN_TEXT_MAX characters,
// and zeroes the rest of the field.
void SetRequestText(TraceRequest* rq, const char* text);

// StampRequest and SetRequestText in one.
void FillRequest(TraceRequest* rq, const char* text);

// Formats into rq->text as vsnprintf does, at most `maxChars` characters (a
// NULL format gives ""), and zeroes the rest of the field.
void FormatRequestText(TraceRequest* rq, size_t maxChars, const char* format, va_list args);

#endif  // VRN_CLIENT_REQUEST_RECORD_H
