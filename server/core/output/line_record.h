// One line the server produced, as its consumers get it: the view, the kept
// history (line_history.h) and whatever else reads the server's lines. The
// trace output (trace_output.h) makes one record for every line: each trace
// line, source-change mark, registry line ("Thread registered" ...), kill
// line and session end, and hands the records to its consumers once the
// lines are in their files. Data only.
#ifndef VRN_CORE_LINE_RECORD_H
#define VRN_CORE_LINE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "vrn_protocol.h"

enum class LineKind : uint8_t {
  Trace,     // a client's trace text through the line template
  Mark,      // the source-change mark of "TRACE MARK CHANGE" ("Process %lu Thread %lu")
  Registry,  // a registry change: "Thread registered", "Process removed" ...
  Kill,      // the Processes & Threads dialog's "Killing NAME (PID:pid)"
  Lost,      // the client library's report of its lines the server did not take (vrn.h)
  Session    // a child session's end, as the window's box says it; in no file
};

// The kind's name wherever lines leave the server by kind (the shell's
// follow, its JSON): "trace", "mark", "registry", "kill", "lost", "session".
inline const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::Trace: return "trace";
    case LineKind::Mark: return "mark";
    case LineKind::Registry: return "registry";
    case LineKind::Kill: return "kill";
    case LineKind::Lost: return "lost";
    case LineKind::Session: return "session";
  }
  return "trace";
}

enum LineFlags : uint8_t {
  LINE_ECHO = 1,       // a script reader's echo of a step
  LINE_FINE_TIME = 2,  // timeNs is the call's own clock; without it, the server's read time
  // The global trace file's selection takes the line: a mark, a line the
  // output writes to it directly, or by "TRACE DUMP" and "TRACE UNKNOWN" (an
  // unknown line is one for which the routing found no entry). Set whether or
  // not the file is open and global tracing on.
  LINE_GLOBAL = 4
};

// Every pointer is valid only during the consumer's call: a consumer that
// keeps a line copies it. Texts are not NUL-terminated.
struct LineRecord {
  const char* bytes;    // the formatted line exactly as the files get it, no line end
  uint32_t length;
  const char* text;     // the message alone (the request's text, the registry text ...)
  uint32_t textLength;
  const char* name;     // the sender's registered name, "" when not registered
  uint32_t nameLength;
  uint32_t pid;
  uint32_t tid;
  LineKind kind;
  uint8_t flags;        // LineFlags
  bool monitored;       // the view shows it: the sender's monitor switch for a trace line
  int64_t timeNs;       // CLOCK_REALTIME nanoseconds
  VrnDateTime stamp;    // the request's stamp as the formatter used it
  uint64_t seq;         // 1, 2, 3 ... over the server's run, one per record
  uint64_t request;     // records made from one request share it (a mark and its line)
};

// A reader of the server's lines. `take` gets `count` records in seq order,
// on the thread that made them (the dispatcher for everything a client
// causes; the window thread for a dialog's kill), after they are in their
// files. It runs under the output's consumersMutex: it must not block, must
// not call back into the trace output or take a lock of the core, and copies
// what it keeps.
struct LineConsumer {
  void* context;
  void (*take)(void* context, const LineRecord* lines, size_t count);
};

#endif  // VRN_CORE_LINE_RECORD_H
