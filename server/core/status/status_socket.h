// The status channel of a running server (protocol in vrn_status.h): a thread
// of its own that answers the tools' requests (status_requests.h), keeps
// "wait" connections until the server ends and feeds "follow" subscribers
// (status_follow.h), so that vrnctl learns what it needs without touching
// the request queue that clients use. While it runs, the server's feed
// (ServerFeed()) is a consumer of ServerOutput() and reads ServerHistory().
//
// No tool can hold up another: every connection is nonblocking and served
// by one poll loop. A request line not complete within a second is dropped,
// and so is a reply not taken within ten; a connection whose "wait" or
// "follow" request is complete has no deadline. Beyond
// STATUS_MAX_CONNECTIONS connections a new one gets a "busy" line and is
// closed.
//
// The thread takes the channel's name when it can: while another server owns
// it (a second server, which is about to end with exit code 3) it tries again
// every second. While idle it also keeps the start log bounded
// (TrimStderrLog), since a server started detached writes its standard
// error there for its whole life.
#ifndef VRN_CORE_STATUS_SOCKET_H
#define VRN_CORE_STATUS_SOCKET_H

#include <stddef.h>

constexpr size_t STATUS_MAX_CONNECTIONS = 128;

// Starts the thread. False when it cannot be started; the server runs on
// without a status channel then. Call once, from start-up.
bool StartStatusSocket();

// Ends the thread: every waiting connection (also one whose "wait" is still
// unread in its socket) and every follower gets "exit\tCODE\n" with
// `exitCode` (a follower after its last lines) and is closed, within about a
// second for those that do not read, and the socket is removed. Call on the way out
// after the trace files are closed. Harmless when the thread never started.
void StopStatusSocket(int exitCode);

#endif  // VRN_CORE_STATUS_SOCKET_H
