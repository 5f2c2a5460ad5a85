// The forwarder: sends the server's lines to a syslog relay over RELP, each as
// one RFC 5424 message (syslog_message.h), through a spool (spool.h) so that
// no line is lost when the relay or the network fails or the server restarts.
//
// The way of a line: ForwardLines (the dispatcher's line consumer) copies it
// into the feed, an in-memory buffer, and numbers it (seq, per run: 1, 2, 3
// ... over the lines forwarded since the server started, so that a gap at the
// receiver means a line was dropped). That costs a copy under a leaf lock and
// at most one wake-up per batch: no system call, no allocation once the
// buffer has grown, no wait for the disk or the network. The writer thread
// takes the feed, makes the messages and appends them to the spool with one
// write per batch; the sender thread reads the spool and sends. The spool's
// acknowledged position advances only when the relay has acknowledged
// (relp_link.h says how that is known), so after any fault the sender starts
// again from there: nothing is lost, and duplicates, which carry the same run
// and seq, are possible only around the fault (at most RELP_WINDOW lines).
//
// Failure: a relay that refuses, a name that does not resolve, a TLS error or
// a session that breaks is said once in the start log (standard error) and in
// the status, and retried after 1 s, 2 s, 4 s ... at most 60 s; the lines
// wait in the spool meanwhile. A full spool drops the oldest unsent lines and
// counts them; ForwardHooks.dropped is told (at most once a second).
//
// Threads: Start, Stop and Apply from one thread at a time (start-up, the
// window, shutdown); ForwardLines from the dispatcher (any thread, in order);
// GetForwardStatus from any thread. The forwarder's locks are leaves: no lock
// of the core is held while it runs, and it takes none of theirs.
#ifndef VRN_CORE_FORWARD_FORWARDER_H
#define VRN_CORE_FORWARD_FORWARDER_H

#include <stddef.h>

#include <string>

#include "forward_settings.h"
#include "forward_types.h"

// Starts forwarding by `texts` (the [VARNEL FORWARD] section), with the spool
// in `home` + "/vrnfwd.spool" (joined as they are). A stopped forwarder is
// started; a running one is stopped first. An empty TARGET, a bad setting, a
// build without librelp or a spool that cannot be used leaves it off with
// the state saying why; a bad setting and an unusable spool are said in one
// line on standard error. Returns the state it is in.
ForwardState StartForwarder(const ForwardTexts& texts, const std::string& home, const ForwardHooks& hooks);

// Stops forwarding: what the feed holds goes to the spool, the session is
// closed (waiting for the relay at most `graceMs`, then cut), the spool is
// saved. Harmless when it is not running.
void StopForwarder(int graceMs);

// The dispatcher's lines, in order. Does nothing while forwarding is off.
void ForwardLines(const ForwardInput* lines, size_t count);

// Whether lines go out now, and whether all of them ("ALL LINES" 1) or only
// those the global trace file would get.
bool ForwardingOn();
bool ForwardAllLines();

ForwardStatus GetForwardStatus();

// The spool folder for a home directory.
std::string ForwardSpoolDir(const std::string& home);

// The back-off after `seconds` (0 before the first failure): 1, 2, 4 ... 60.
int NextRetrySeconds(int seconds);

#endif  // VRN_CORE_FORWARD_FORWARDER_H
