// The server's status report, as the status channel sends it (the format is
// in vrn_status.h): who the server is, the global trace file, the registry,
// and counters that other parts of the server register.
#ifndef VRN_CORE_STATUS_REPORT_H
#define VRN_CORE_STATUS_REPORT_H

#include <stdint.h>

#include <string>

#include "mutex.h"
#include "registry.h"
#include "trace_output.h"

// Reads one counter's current value; called on the status thread at any
// time, so it must be safe from any thread (an atomic load, say).
typedef uint64_t (*StatusCounterRead)();

constexpr int MAX_STATUS_COUNTERS = 32;

// The counters that the report shows, in the order of registration. The
// server has one set (ServerStatusCounters()); a test may make its own.
struct StatusCounters {
  struct Counter {
    const char* name;
    StatusCounterRead read;
  };
  Mutex lock;
  Counter counters[MAX_STATUS_COUNTERS] GUARDED_BY(lock) = {};
  int count GUARDED_BY(lock) = 0;
};

StatusCounters& ServerStatusCounters();

// Adds a counter to every later report, as "counter NAME VALUE", in the
// order of registration. `name` must stay valid for the process's life
// (a literal); a lower-case phrase with spaces reads best ("write errors").
// Safe from any thread. False when MAX_STATUS_COUNTERS are registered already.
bool RegisterStatusCounter(StatusCounters& counters, const char* name, StatusCounterRead read)
    LOCKS_EXCLUDED(counters.lock);

// A text made safe for one field: "\\", "\t", "\n", "\r" and "\xHH" for the
// other bytes below 0x20; every other byte is kept (UTF-8 passes through).
std::string EscapeStatusField(const char* text);

// What the "window" record says: "shown" with a window on a display,
// "offscreen" without one. Set once by start-up after the application
// exists; no record before. `state` must be a literal. One for the process
// (an atomic pointer), since there is one window toolkit.
void SetStatusWindow(const char* state);

// The "global" record of `out` alone (the reply of a "global" request).
std::string GlobalStatusRecord(TraceOutput& out) LOCKS_EXCLUDED(out.globalTraceMutex);

// The whole report of `out` (its registry and global file) and `counters`,
// ending with "end\n". `started` is the text of the "started" record. Takes
// RegistryMutex itself, for the copy of the tables only; the caller must not
// hold it.
std::string BuildStatusReport(TraceOutput& out, StatusCounters& counters,
                              const std::string& started)
    LOCKS_EXCLUDED(RegistryMutex, counters.lock);

#endif  // VRN_CORE_STATUS_REPORT_H
