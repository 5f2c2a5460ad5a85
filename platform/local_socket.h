// A stream socket of the runtime directory that only the same user may use:
// the server's status channel (see vrn_status.h). Not the request queue.
//
// The listening side owns the name the way the queue does: an exclusive lock
// on NAME.lock beside the socket, held until LocalUnlisten or the process's
// end, so of two servers only one serves, and a socket left by a dead owner
// is replaced. The socket file has mode 0600 in the 0700 runtime directory,
// and every accepted peer's user id is checked again with SO_PEERCRED.
#ifndef VRN_PLATFORM_LOCAL_SOCKET_H
#define VRN_PLATFORM_LOCAL_SOCKET_H

#include <sys/types.h>

#include <string>

enum LocalResult {
  LOCAL_OK = 0,
  LOCAL_BUSY = 1,       // LocalListen: another live process owns the name
  LOCAL_NOT_FOUND = 2,  // LocalConnect: nobody listens (no socket, or a stale one)
  LOCAL_REFUSED = 3,    // LocalAccept: the peer is another user; it was hung up on
  LOCAL_FAILED = 4      // the runtime directory is refused, or a system call failed
};

struct LocalListener {
  int fd = -1;      // the listening socket (close-on-exec)
  int lockFd = -1;  // the ownership lock
  int dirFd = -1;   // the socket's folder
  std::string leaf;
};

// Takes the name and listens on it. LOCAL_BUSY while another process (or
// another listener of this one) owns it; LOCAL_FAILED otherwise. On failure
// `out` is left closed.
int LocalListen(const char* name, LocalListener* out);

// Removes the socket file and gives the name up. Harmless on a listener never
// opened.
void LocalUnlisten(LocalListener* listener);

// Accepts one connection (blocking unless the listener's fd was made
// nonblocking). LOCAL_OK with *fd (close-on-exec, owned by the caller) and
// *peerPid; LOCAL_REFUSED when the peer is another user (closed already);
// LOCAL_FAILED when accept fails.
int LocalAccept(const LocalListener* listener, int* fd, pid_t* peerPid);

// Connects to the socket of `name`. LOCAL_NOT_FOUND when no one listens;
// LOCAL_FAILED when the runtime directory is refused or a call fails. The
// caller owns *fd (close-on-exec).
int LocalConnect(const char* name, int* fd);

// Writes all of `text`; false when the peer went away or a write failed.
bool LocalWriteAll(int fd, const std::string& text);

// Reads until the peer closes the connection (or `maxBytes` arrived), waiting
// at most `timeoutMs` for each part (-1: no limit). False on a timeout or a
// read error; *text holds what arrived.
bool LocalReadAll(int fd, std::string* text, size_t maxBytes, int timeoutMs);

// Reads one line, byte by byte so nothing after it is taken, and returns it
// without its "\n". False when the peer closed first (or after `maxBytes`), on
// a timeout or on a read error; *line then holds what arrived.
bool LocalReadLine(int fd, std::string* line, size_t maxBytes, int timeoutMs);

#endif  // VRN_PLATFORM_LOCAL_SOCKET_H
