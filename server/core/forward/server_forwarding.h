// The server's forwarding: the forwarder (forwarder.h) fed by the server's
// line output (a line consumer) and set by the profile's section
// [VARNEL FORWARD] (forward_profile.h).
//
// Which lines: with "ALL LINES" 1 every line; with 0 the lines the global
// trace file would get, whether or not it is open, as the trace output
// decided them (LINE_GLOBAL): the source-change marks, and by "TRACE DUMP"
// every trace, registry, kill and lost line that goes to the files, or by
// "TRACE UNKNOWN" those that no entry takes; never a session's end, which
// goes to no file.
//
// A full spool is said in one line (text 11494) in the view and, while it is
// open, in the global trace file, with the server's own pid.
#ifndef VRN_CORE_FORWARD_SERVER_FORWARDING_H
#define VRN_CORE_FORWARD_SERVER_FORWARDING_H

#include "forward_settings.h"
#include "forwarder.h"

struct LineRecord;
struct TraceOutput;

// Whether `line` goes out: every line with `all` ("ALL LINES" 1), else those
// the global file's selection takes (LINE_GLOBAL).
bool ForwardSelected(const LineRecord& line, bool all);

// Start-up, once, after LoadSettings and before the queue reader starts:
// reads the section (its missing keys are written with their defaults),
// starts the forwarder by it and adds the consumer to `out`.
void StartServerForwarding(TraceOutput& out);

// The section's texts in force (the window thread's dialog shows them).
ForwardTexts ServerForwardTexts();

// Window thread: puts `texts` in force (the forwarder is stopped and started
// again) and writes them to the profile; `*saved` says whether the profile
// took them. The state the forwarder is in then.
ForwardState ApplyServerForwarding(const ForwardTexts& texts, bool* saved);

// On the way out, after the dispatcher stopped: what the feed holds goes to
// the spool and the session confirms what it sent (at most 2 s).
void StopServerForwarding();

#endif  // VRN_CORE_FORWARD_SERVER_FORWARDING_H
