// The handling of one element of the backlog: a client request, or a session
// end notice (code 0) from the session watcher. Called on the dispatcher
// thread, one element at a time in queue order (and by tests and the fuzz
// target, which stand in for it). Each request is handled with one settings
// snapshot, and RegistryMutex is held from the lookup of the sender to its
// last use; the global trace requests are carried out here, in queue order.
#ifndef VRN_CORE_DISPATCH_REQUEST_H
#define VRN_CORE_DISPATCH_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "registry.h"
#include "trace_format.h"
#include "trace_output.h"

// The dispatcher thread's own state, which no other thread touches: the
// output its requests go to, the last sender of a trace request for the
// source-change mark (from (0, 0)), and whether a batch runs. A fresh one for
// every run of the dispatcher (and for every test).
struct DispatchState {
  explicit DispatchState(TraceOutput& out) : output(&out) {}
  TraceOutput* output;
  uint32_t lastPid = 0;
  uint32_t lastTid = 0;
  bool inBatch = false;
  // The record that the registry's operations use as scratch (they put their
  // texts into it).
  TraceRequest scratch{};
  // Where a trace line is formatted outside a batch (LineRoom, trace_output.h).
  char line[TRACE_FORMAT_ROOM];
};

// One client request as either transport delivers it: a datagram's record
// (DispatchElement) or a region's (protocol/vrn_region.h). Its text is
// `textLength` bytes (up to its NUL within the record); the bytes stay where
// they are until the batch has ended.
struct ClientRequest {
  uint32_t code;
  uint32_t pid;         // the kernel's
  uint32_t tid;
  VrnDateTime stamp;
  const char* text;
  uint32_t textLength;  // at most VRN_TEXT_MAX
  int64_t timeNs;       // CLOCK_REALTIME: the call's (LINE_FINE_TIME), else the server's read time
  uint8_t lineFlags;    // LineFlags of its records
  bool lostReport;      // the library's report of lines the server did not take: a Lost record
};

// `code`, the writer's `pid`, `length` bytes of `data` (left where they are
// until the batch has ended, as ClientRequest's text: a trace line's record
// points at its text; a client request must be exactly one 2068-byte record:
// anything else, and a code without a meaning, is dropped and counted as
// malformed (drop_counts.h); a text without its NUL is cut at the last
// byte), read off the queue at
// `readNs` (CLOCK_REALTIME nanoseconds; 0: now), the time of its records.
// Code 0 is a session end notice (4 bytes); RQ_PROCESS_ENDED the end of a
// watched process, taken only from this process (process_end_notice.h). True
// for RQ_STOP_SERVER, which nothing else is done for here: the caller begins
// the stop (the dispatcher's polite stop, dispatcher.h).
bool DispatchElement(DispatchState& state, uint32_t code, uint32_t pid, unsigned char* data,
                     size_t length, bool truncated, int64_t readNs = 0)
    LOCKS_EXCLUDED(RegistryMutex);

// A client request (RQ_REGISTER .. RQ_REGISTER_RUN); any other code is
// dropped and counted as malformed. On the dispatcher thread, as
// DispatchElement.
void DispatchClientRequest(DispatchState& state, const ClientRequest& request)
    LOCKS_EXCLUDED(RegistryMutex);

// The server's own line for `records` records of process `pid` that were
// lost because the process ended while writing them: "1 line of process %d
// was lost: it ended while writing" (or the text for several), to the global
// trace file while global tracing is on, and handed on as a Lost record,
// shown in the view. Counted with the drop counts.
void AnnounceEndedWriting(DispatchState& state, uint32_t pid, uint32_t records)
    LOCKS_EXCLUDED(RegistryMutex);

// A batch: the elements that the dispatcher took off the backlog in one go
// (or a test's), handled one at a time in order between BeginDispatchBatch
// and EndDispatchBatch. Their lines are written to each file once, at the
// end, and what they post and their records reach the window and the other
// consumers only after that (trace_output.h), so nobody sees a line that is
// not in its files yet. A request that runs the command file writes and hands
// on what came before it first. The files, posts and records are the same,
// byte for byte and in order, as with one element per batch. On the calling
// thread; batches do not nest.
void BeginDispatchBatch(DispatchState& state);
void EndDispatchBatch(DispatchState& state);

#endif  // VRN_CORE_DISPATCH_REQUEST_H
