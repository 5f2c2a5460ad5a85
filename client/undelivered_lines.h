// The trace lines of this process that the server did not take, counted so
// that the trace itself shows the gap. Internal to the client library.
//
// Counted: a trace message (RQ_TRACE) whose send failed because the server
// did not take it: the queue stayed full through the send's wait (or was
// still full after a wait that had timed out), or the queue had gone. After
// this process has lost its server, a trace message that finds no server to
// connect to counts as well; one sent by a process that never had a server,
// or that ended its connection with VrnStopProcess, does not.
//
// Reported: after the next request that the server takes, the thread that
// sent it sends one more trace message of its own, which says how many lines
// were lost and since when (the text is in vrn.h), and the count starts
// again. A report that the server does not take keeps the lines counted for
// the next one.
//
// The count is gClient.undelivered (client_state.h), atomics only: counting
// takes no lock, and a request that is taken while nothing is counted costs
// one load. One thread at a time sends a report; a thread that finds another
// one at it goes on without waiting. A forked child starts with nothing
// counted.
#ifndef VRN_CLIENT_UNDELIVERED_LINES_H
#define VRN_CLIENT_UNDELIVERED_LINES_H

#include <stddef.h>
#include <stdint.h>

// A trace message was not taken.
void CountUndeliveredLine();

// A trace message found no server to connect to: counted when this process
// lost its server and has not ended its connection on purpose since.
void CountLineWithoutServer();

// The connection broke because the server had gone (ServerGone); a new one
// was made; VrnStopProcess ended it on purpose.
void NoteServerLost();
void NoteServerReached();
void NoteConnectionEnded();
// True between NoteServerLost and the next NoteServerReached or
// NoteConnectionEnded.
bool ServerWasLost();

// Lines taken for one report: their number and the wall clock time of the
// first (nanoseconds since the epoch; 0 when not known).
struct UndeliveredLines {
  uint64_t count = 0;
  int64_t firstNs = 0;
};

// When lines are counted and no other thread is reporting, takes them (the
// count starts again) and returns true; the caller then sends the report and
// must call EndUndeliveredReport with whether the server took it.
bool BeginUndeliveredReport(UndeliveredLines* lines);
void EndUndeliveredReport(const UndeliveredLines& lines, bool taken);

// The report's text for `lines`, NUL-terminated within `size` bytes. The
// time shown is the first line's, local time; when it is not known, now.
void FormatUndeliveredReport(const UndeliveredLines& lines, char* text, size_t size);

#endif  // VRN_CLIENT_UNDELIVERED_LINES_H
