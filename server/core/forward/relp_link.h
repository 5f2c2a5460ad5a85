// One RELP session to the relay, over librelp: open, send, close, each saying
// why when it fails. Used by the sender thread only; nothing here is shared.
//
// What the relay acknowledged: librelp tells no one when a message is
// acknowledged, but it sends a message only while fewer than RELP_WINDOW are
// unanswered, and a relay answers a session's messages in order. So when the
// k-th send of a session returns, the relay has acknowledged messages 1 to
// k - RELP_WINDOW; and when RelpLinkClose returns true the relay answered the
// close after every message before it, without an error.
//
// TLS: with `tls` set, the session is TLS or nothing (librelp never falls back
// to plain RELP); the relay's certificate must be signed by the CA file and
// name the target's host, and ours (cert and key files) is offered to it.
//
// Blocking: a call waits at most about RELP_TIMEOUT_S for the relay (twice
// that for an open). RelpLinkInterrupt, from another thread, makes the calls
// of `thread` give up soon: it sets the session's stop flag and sends the
// thread RELP_KICK_SIGNAL, which RelpLinkPrepareThread lets interrupt it.
#ifndef VRN_CORE_FORWARD_RELP_LINK_H
#define VRN_CORE_FORWARD_RELP_LINK_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

struct RelpLink;

constexpr int RELP_WINDOW = 128;
constexpr int RELP_TIMEOUT_S = 10;
constexpr int RELP_CONNECT_TIMEOUT_S = 5;

struct RelpTarget {
  std::string host;  // a name or an address (IPv6 without brackets)
  uint16_t port = 0;
  bool tls = false;
  std::string caFile, certFile, keyFile;
};

// False when this build has no RELP (it was configured without librelp);
// RELP_MISSING says so.
bool RelpAvailable();
constexpr char RELP_MISSING[] = "this vrnserv was built without librelp: it cannot forward";

// Call once on the sending thread before its first RelpLinkOpen: blocks
// SIGPIPE there (a relay that went away gives an error, not a signal) and lets
// the kick signal interrupt its waits.
void RelpLinkPrepareThread();

// Opens a session. nullptr with `cause` set when the name does not resolve,
// the relay refuses or is not there, TLS fails, or the relay is not RELP.
// `stop` is the flag RelpLinkInterrupt sets (librelp reads it as a plain
// int); it must outlive the link.
RelpLink* RelpLinkOpen(const RelpTarget& target, int* stop, std::string* cause);

// Sends one message. False, with `cause` set, when the session broke (the
// link must then be ended with RelpLinkAbort).
bool RelpLinkSend(RelpLink* link, const char* message, size_t length, std::string* cause);

// Closes the session and frees the link. True when the relay answered the
// close and no error came before it: every message sent was acknowledged.
bool RelpLinkClose(RelpLink* link, std::string* cause);

// Frees the link of a broken session without waiting for the relay.
void RelpLinkAbort(RelpLink* link);

// From another thread: `*stop` = 1 and a kick to `thread`, so that its
// current or next wait ends at once.
void RelpLinkInterrupt(int* stop, pthread_t thread);

#endif  // VRN_CORE_FORWARD_RELP_LINK_H
