// The server's status report, as the status channel sends it (the format is
// in vrn_status.h): who the server is, the global trace file, the registry,
// and counters that other parts of the server register.
#ifndef VRN_CORE_STATUS_REPORT_H
#define VRN_CORE_STATUS_REPORT_H

#include <stdint.h>

#include <string>

#include "registry.h"

// Reads one counter's current value; called on the status thread at any
// time, so it must be safe from any thread (an atomic load, say).
typedef uint64_t (*StatusCounterRead)();

// Adds a counter to every later report, as "counter NAME VALUE", in the
// order of registration. `name` must stay valid for the process's life
// (a literal); a lower-case phrase with spaces reads best ("write errors").
// Safe from any thread. False when 32 counters are registered already.
bool RegisterStatusCounter(const char* name, StatusCounterRead read);

// Removes every registered counter (tests).
void ClearStatusCounters();

// A text made safe for one field: "\\", "\t", "\n", "\r" and "\xHH" for the
// other bytes below 0x20; every other byte is kept (UTF-8 passes through).
std::string EscapeStatusField(const char* text);

// What the "window" record says: "shown" with a window on a display,
// "offscreen" without one. Set once by start-up after the application
// exists; no record before. `state` must be a literal.
void SetStatusWindow(const char* state);

// The "global" record alone (the reply of a "global" request).
std::string GlobalStatusRecord() LOCKS_EXCLUDED(RegistryMutex);

// The whole report, ending with "end\n". `started` is the text of the
// "started" record. Takes RegistryMutex itself, for the copy of the tables
// only; the caller must not hold it.
std::string BuildStatusReport(const std::string& started) LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_STATUS_REPORT_H
