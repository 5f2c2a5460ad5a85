// The status channel of a running server (protocol in vrn_status.h): a thread
// of its own that answers "status" with BuildStatusReport and keeps "wait"
// connections until the server ends, so that `vrnctl status` and
// `vrnctl stop --wait` learn what they need without touching the request
// queue that clients use.
//
// The thread takes the channel's name when it can: while another server owns
// it (a second server, which is about to end with exit code 3) it tries again
// every second. While idle it also keeps the start log bounded
// (TrimStderrLog), since a server started detached writes its standard
// error there for its whole life.
#ifndef VRN_CORE_STATUS_SOCKET_H
#define VRN_CORE_STATUS_SOCKET_H

// Starts the thread. False when it cannot be started; the server runs on
// without a status channel then. Call once, from start-up.
bool StartStatusSocket();

// Ends the thread: every waiting connection gets "exit\tCODE\n" with
// `exitCode` and is closed, and the socket is removed. Call on the way out
// after the trace files are closed. Harmless when the thread never started.
void StopStatusSocket(int exitCode);

#endif  // VRN_CORE_STATUS_SOCKET_H
