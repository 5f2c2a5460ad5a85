/*
 * Serves and reaches a same-user stream socket that lives as a file in the runtime directory.
 * LocalListen takes the lock, clears the path, binds and listens; LocalAccept then yields
 * connections, and LocalUnlisten undoes it all. Clients come in through LocalConnect, and both
 * ends pass the plain descriptor to the write and read helpers. The held lock is what makes it
 * right to delete whatever lies at the socket's path.
 */
#include "local_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime_dir.h"

namespace {

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Waits until `fd` is readable; false on a timeout or an error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p = {fd, POLLIN, 0};
  for (;;) {
    // A signal restarts the wait with the full timeout, so the total can exceed timeoutMs.
    int n = poll(&p, 1, timeoutMs);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int LocalListen(const char* name, LocalListener* out) {
  *out = LocalListener();
  RuntimeObject obj;
  if (RuntimeObjectOpen(name, true, &obj) != RUNTIME_OK) return LOCAL_FAILED;
  // The folder descriptor passes to the listener, which closes it; obj is therefore not closed
  // here.
  out->dirFd = obj.dirFd;
  out->leaf = obj.leaf;
  int result = LOCAL_FAILED;
  sockaddr_un addr;
  socklen_t addrLen = 0;
  const std::string lockName = obj.leaf + ".lock";
  out->lockFd = openat(obj.dirFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out->lockFd < 0) goto fail;
  if (flock(out->lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) result = LOCAL_BUSY;
    goto fail;
  }
  // The name is ours: a socket file left at the path is stale.
  if (unlinkat(obj.dirFd, obj.leaf.c_str(), 0) != 0 && errno != ENOENT) goto fail;
  if (!RuntimeSocketAddress(obj, &addr, &addrLen)) goto fail;
  out->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (out->fd < 0) goto fail;
  if (bind(out->fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) goto fail;
  // Done before listen, so no peer can connect while the file still has the mode the umask gave
  // it.
  if (fchmodat(obj.dirFd, obj.leaf.c_str(), 0600, 0) != 0) goto fail;
  if (listen(out->fd, 16) != 0) goto fail;
  return LOCAL_OK;

fail:
  // A socket descriptor exists only once the lock is held, so a caller that found the name busy
  // leaves the owner's file alone.
  if (out->fd >= 0) unlinkat(obj.dirFd, obj.leaf.c_str(), 0);
  CloseFd(&out->fd);
  CloseFd(&out->lockFd);
  CloseFd(&out->dirFd);
  out->leaf.clear();
  return result;
}

void LocalUnlisten(LocalListener* listener) {
  // Unlink while the lock is still held; afterwards the path could already be a new owner's
  // socket.
  if (listener->fd >= 0 && listener->dirFd >= 0) unlinkat(listener->dirFd, listener->leaf.c_str(), 0);
  CloseFd(&listener->fd);
  CloseFd(&listener->lockFd);
  CloseFd(&listener->dirFd);
  listener->leaf.clear();
}

int LocalAccept(const LocalListener* listener, int* fd, pid_t* peerPid) {
  int conn;
  do {
    conn = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (conn < 0 && errno == EINTR);
  if (conn < 0) return LOCAL_FAILED;
  ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
      cred.uid != geteuid()) {
    close(conn);
    return LOCAL_REFUSED;
  }
  *fd = conn;
  if (peerPid) *peerPid = cred.pid;
  return LOCAL_OK;
}

int LocalConnect(const char* name, int* fd) {
  RuntimeObject obj;
  const int r = RuntimeObjectOpen(name, false, &obj);
  if (r == RUNTIME_NOT_FOUND) return LOCAL_NOT_FOUND;
  if (r != RUNTIME_OK) return LOCAL_FAILED;
  int result = LOCAL_FAILED;
  sockaddr_un addr;
  socklen_t addrLen = 0;
  int s = -1;
  if (RuntimeSocketAddress(obj, &addr, &addrLen)) s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s >= 0) {
    int rc;
    do {
      rc = connect(s, reinterpret_cast<sockaddr*>(&addr), addrLen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      *fd = s;
      // Handed to the caller, so the CloseFd below must not close it.
      s = -1;
      result = LOCAL_OK;
    } else if (errno == ENOENT || errno == ECONNREFUSED) {
      // Either no file, or a file whose listener is gone.
      result = LOCAL_NOT_FOUND;
    }
  }
  CloseFd(&s);
  RuntimeObjectClose(&obj);
  return result;
}

bool LocalWriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // Without MSG_NOSIGNAL a vanished peer would raise SIGPIPE, which by default ends the process.
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LocalReadAll(int fd, std::string* text, size_t maxBytes, int timeoutMs) {
  char buffer[4096];
  // Checked between reads, so the text can pass the limit: with 5000, two full reads leave 8192
  // bytes.
  while (text->size() < maxBytes) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool LocalReadLine(int fd, std::string* line, size_t maxBytes, int timeoutMs) {
  line->clear();
  // The newline needs room too: with maxBytes 4, "abc" and its newline succeed, while "abcd" fails
  // before its newline is read.
  while (line->size() < maxBytes) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}
