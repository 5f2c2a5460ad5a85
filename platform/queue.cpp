#include "queue.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "process_state.h"
#include "runtime_dir.h"

namespace {

constexpr int SEND_WAIT_MS = 2000;
// How long QueueCreate waits for an owner that holds the lock but no longer
// reads: a killed process keeps its locks until the kernel's teardown is done,
// which took up to about 100 ms under load.
constexpr int ENDING_OWNER_WAIT_MS = 1000;
constexpr int ENDING_OWNER_POLL_MS = 10;

// Set by a write that timed out, cleared by the next one that gets through:
// while it is set, writes do not wait for room.
std::atomic<bool> gSendTimedOut{false};

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The socket address of the queue. A path that does not fit goes through the
// folder's descriptor, which must stay open until bind or connect returns.
bool MakeAddress(const RuntimeObject& obj, sockaddr_un* addr, socklen_t* len) {
  return RuntimeSocketAddress(obj, addr, len);
}

int FromRuntime(int result) {
  return result == RUNTIME_NOT_FOUND ? QUEUE_NOT_FOUND : QUEUE_FAILED;
}

bool PeerGone(int err) {
  return err == ECONNREFUSED || err == ENOENT || err == ENOTCONN || err == EPIPE ||
         err == ECONNRESET || err == EDESTADDRREQ;
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Closes the descriptors that a writer passed along with a datagram, except
// those kept for `out` (up to QUEUE_ELEMENT_FDS, when `keep`), and returns
// the credentials, if any.
bool TakeControl(msghdr* msg, ucred* cred, bool keep, QueueElement* out) {
  bool haveCred = false;
  out->fdCount = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      memcpy(cred, CMSG_DATA(c), sizeof(ucred));
      haveCred = true;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        if (keep && out->fdCount < QUEUE_ELEMENT_FDS) {
          out->fds[out->fdCount++] = fd;
        } else {
          close(fd);
        }
      }
    }
  }
  return haveCred;
}

void CloseKept(QueueElement* out) {
  for (uint32_t i = 0; i < out->fdCount; ++i) close(out->fds[i]);
  out->fdCount = 0;
}

// When a socket file was made: bind sets its modification time, and nothing
// changes it afterwards (the mode change after bind touches only ctime).
int64_t MadeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// True when a socket at the queue's path is bound by a live process: a
// datagram connect reaches it without sending anything.
bool SocketAnswers(const RuntimeObject& obj) {
  sockaddr_un addr;
  socklen_t len = 0;
  if (!MakeAddress(obj, &addr, &len)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  close(fd);
  return answers;
}

// Takes the ownership lock on `lockFd`. QUEUE_EXISTS while another process
// reads the queue, even one whose lock file was deleted (it holds a lock on a
// file that has no name any more, so only its socket shows it); an owner that
// holds the lock but does not answer is ending, and is waited for a while.
int TakeOwnership(int lockFd, const RuntimeObject& obj) {
  const int64_t deadline = NowMs() + ENDING_OWNER_WAIT_MS;
  for (;;) {
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      return SocketAnswers(obj) ? QUEUE_EXISTS : QUEUE_OK;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return QUEUE_FAILED;
    if (SocketAnswers(obj) || NowMs() >= deadline) return QUEUE_EXISTS;
    usleep(ENDING_OWNER_POLL_MS * 1000);
  }
}

// The lock file names its owner, so that a writer can tell a queue whose
// owner is ending (see ProcessIsEnding) from one that is read, and says
// whether the owner takes regions.
bool NoteOwner(int lockFd, uint32_t regionVersion) {
  std::string text = std::to_string(getpid());
  if (regionVersion != 0) text += " region " + std::to_string(regionVersion);
  text += "\n";
  return ftruncate(lockFd, 0) == 0 &&
         pwrite(lockFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// The owner that the lock file names: its pid (0 when none can be read) and
// the region version it takes (0: none).
void ReadOwner(const RuntimeObject& obj, pid_t* pid, uint32_t* regionVersion) {
  *pid = 0;
  *regionVersion = 0;
  const std::string lockName = obj.leaf + ".lock";
  int fd = openat(obj.dirFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char text[64] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  if (n <= 0) return;
  char* end = nullptr;
  *pid = static_cast<pid_t>(strtol(text, &end, 10));
  const char* word = " region ";
  if (end != nullptr && strncmp(end, word, strlen(word)) == 0) {
    *regionVersion = static_cast<uint32_t>(strtoul(end + strlen(word), nullptr, 10));
  }
}

// The generation file: a page whose second 64-bit word is the count.
constexpr size_t GENERATION_FILE_BYTES = 4096;
constexpr uint64_t GENERATION_MAGIC = 0x4e45475f4e52564bULL;  // "KVRN_GEN"

// The new owner counts the generation up, under its lock: it is the only
// writer while it owns the queue.
bool CountGeneration(const RuntimeObject& obj) {
  const std::string name = obj.leaf + ".gen";
  const int fd = openat(obj.dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint64_t words[2] = {0, 0};
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= GENERATION_FILE_BYTES ||
                                    ftruncate(fd, GENERATION_FILE_BYTES) == 0);
  if (ok && pread(fd, words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) ok = false;
  if (ok) {
    if (words[0] != GENERATION_MAGIC) words[1] = 0;
    words[0] = GENERATION_MAGIC;
    ++words[1];
    ok = pwrite(fd, words, sizeof words, 0) == static_cast<ssize_t>(sizeof words);
  }
  close(fd);
  return ok;
}

// True when the owner named in the lock file is on its way out: its socket
// may accept for some milliseconds more, but nothing reads it.
bool OwnerIsEnding(const RuntimeObject& obj) {
  pid_t pid = 0;
  uint32_t version = 0;
  ReadOwner(obj, &pid, &version);
  return pid > 0 && ProcessIsEnding(pid);
}

}  // namespace

int QueueCreate(const char* name, QueueServer* out, uint32_t regionVersion) {
  *out = QueueServer();
  RuntimeObject obj;
  int r = RuntimeObjectOpen(name, true, &obj);
  if (r != RUNTIME_OK) return QUEUE_FAILED;
  std::string lockName = obj.leaf + ".lock";
  if (lockName.size() >= sizeof(out->leaf)) {
    RuntimeObjectClose(&obj);
    return QUEUE_FAILED;
  }
  int result = QUEUE_FAILED;
  sockaddr_un addr;
  socklen_t addrLen = 0;
  out->dirFd = obj.dirFd;
  out->lockFd = openat(obj.dirFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out->lockFd < 0) goto fail;
  result = TakeOwnership(out->lockFd, obj);
  if (result != QUEUE_OK) goto fail;
  result = QUEUE_FAILED;
  if (!NoteOwner(out->lockFd, regionVersion)) goto fail;
  // We own the queue now: whatever socket is left at the path is stale.
  if (unlinkat(obj.dirFd, obj.leaf.c_str(), 0) != 0 && errno != ENOENT) goto fail;
  if (!MakeAddress(obj, &addr, &addrLen)) goto fail;
  out->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (out->fd < 0) goto fail;
  {
    int on = 1;
    if (setsockopt(out->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) goto fail;
  }
  if (bind(out->fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) goto fail;
  // The folder is 0700 already; the mode keeps the socket private on its own.
  if (fchmodat(obj.dirFd, obj.leaf.c_str(), 0600, 0) != 0) goto fail;
  // Once the socket answers. Without the file clients see a new server later.
  CountGeneration(obj);
  out->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (out->wakeFd < 0) goto fail;
  memcpy(out->leaf, obj.leaf.c_str(), obj.leaf.size() + 1);
  return QUEUE_OK;

fail:
  if (out->fd >= 0) unlinkat(obj.dirFd, obj.leaf.c_str(), 0);
  CloseFd(&out->fd);
  CloseFd(&out->wakeFd);
  CloseFd(&out->lockFd);
  CloseFd(&out->dirFd);
  return result;
}

namespace {

// Control room for one datagram: its credentials and a few descriptors (closed
// at once: no client sends any).
constexpr size_t CONTROL_BYTES = CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int));

// One datagram as recvmmsg left it, turned into an element.
void FillElement(msghdr* msg, size_t total, uint32_t word, uid_t self, bool keepHandover,
                 QueueElement* out) {
  ucred cred{};
  const bool handover = total >= VRN_ELEMENT_HEADER && le32toh(word) == RQ_REGION_HANDOVER;
  if (!TakeControl(msg, &cred, keepHandover && handover, out) || cred.uid != self) {
    CloseKept(out);
    // Nothing of it is handed on, only that it came: an empty element.
    *out = QueueElement();
    out->foreign = true;
    out->malformed = true;
    return;
  }
  out->pid = cred.pid;
  out->uid = cred.uid;
  out->foreign = false;
  out->malformed = total < VRN_ELEMENT_HEADER;
  out->code = out->malformed ? 0 : le32toh(word);
  out->length = out->malformed ? 0 : total - VRN_ELEMENT_HEADER;
  out->truncated = out->length > sizeof(out->data);
  if (out->length < sizeof(out->data)) {
    memset(out->data + out->length, 0, sizeof(out->data) - out->length);
  }
}

}  // namespace

int QueueReadBatch(QueueServer* q, QueueElement* const* out, size_t max, size_t* count,
                   bool wait) {
  // The euid never changes while a server runs; ask once.
  static const uid_t self = geteuid();
  *count = 0;
  if (q->fd < 0 || q->wakeFd < 0) return QUEUE_FAILED;
  if (max == 0) return QUEUE_OK;
  if (max > QUEUE_BATCH_MAX) max = QUEUE_BATCH_MAX;
  uint32_t words[QUEUE_BATCH_MAX];
  iovec iov[QUEUE_BATCH_MAX][2];
  mmsghdr msgs[QUEUE_BATCH_MAX];
  alignas(cmsghdr) char control[QUEUE_BATCH_MAX][CONTROL_BYTES];
  // A busy queue is read without a poll per call; the wakeup is still seen
  // within a few calls, so a flood cannot hold off shutdown.
  bool mustWait = false;
  // A closed intake (shutdown for reading) polls as readable for ever: once
  // a read then finds nothing, nothing can come any more.
  bool closed = false;
  for (;;) {
    if (mustWait || (++q->readsSinceWakeCheck & 63u) == 0) {
      pollfd fds[2] = {{q->wakeFd, POLLIN, 0}, {q->fd, POLLIN | POLLRDHUP, 0}};
      if (poll(fds, 2, mustWait ? -1 : 0) < 0) {
        if (errno == EINTR) continue;
        return QUEUE_FAILED;
      }
      if (fds[0].revents != 0) return QUEUE_STOPPED;
      if ((fds[1].revents & POLLRDHUP) != 0) closed = true;
      if (mustWait && fds[1].revents == 0) continue;
      mustWait = false;
    }
    memset(msgs, 0, sizeof(msgs[0]) * max);
    for (size_t i = 0; i < max; ++i) {
      iov[i][0] = {&words[i], sizeof(words[i])};
      iov[i][1] = {out[i]->data, sizeof(out[i]->data)};
      msgs[i].msg_hdr.msg_iov = iov[i];
      msgs[i].msg_hdr.msg_iovlen = 2;
      msgs[i].msg_hdr.msg_control = control[i];
      msgs[i].msg_hdr.msg_controllen = sizeof(control[i]);
    }
    // Only what the socket holds now: the call never waits for more.
    int n = recvmmsg(q->fd, msgs, static_cast<unsigned>(max),
                     MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return QUEUE_FAILED;
    if (n <= 0) {
      if (closed) return QUEUE_CLOSED;
      if (!wait) return QUEUE_OK;
      mustWait = true;
      continue;
    }
    for (int i = 0; i < n; ++i) {
      FillElement(&msgs[i].msg_hdr, msgs[i].msg_len, words[i], self, q->takeHandoverDescriptors,
                  out[i]);
    }
    *count = static_cast<size_t>(n);
    return QUEUE_OK;
  }
}

int QueueRead(QueueServer* q, QueueElement* out) {
  size_t count = 0;
  return QueueReadBatch(q, &out, 1, &count);
}

void QueueWakeup(QueueServer* q) {
  if (q->wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(q->wakeFd, &one, sizeof(one));
  (void)ignored;
}

void QueueCloseIntake(QueueServer* q) {
  // A write is refused (EPIPE) from here on; what the socket holds stays.
  if (q->fd >= 0) shutdown(q->fd, SHUT_RD);
}

uint64_t QueueDiscardLeft(QueueServer* q, uint32_t code) {
  static const uid_t self = geteuid();
  uint64_t count = 0;
  if (q->fd < 0) return 0;
  for (;;) {
    // The request word alone, and who sent it.
    uint32_t word = 0;
    iovec iov = {&word, sizeof word};
    alignas(cmsghdr) char control[CONTROL_BYTES];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(q->fd, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return count;  // empty (EAGAIN), or failed
    ucred cred{};
    QueueElement dropped;
    if (TakeControl(&msg, &cred, false, &dropped) && cred.uid == self && static_cast<size_t>(n) >= sizeof word &&
        le32toh(word) == code) {
      ++count;
    }
  }
}

void QueueDestroy(QueueServer* q) {
  // Unlink while the lock is still held, so that a new owner's socket is never
  // the one removed.
  if (q->fd >= 0 && q->dirFd >= 0) unlinkat(q->dirFd, q->leaf, 0);
  CloseFd(&q->fd);
  CloseFd(&q->wakeFd);
  CloseFd(&q->lockFd);
  CloseFd(&q->dirFd);
  q->leaf[0] = '\0';
}

int QueueOpen(const char* name, QueueClient* out) {
  *out = QueueClient();
  RuntimeObject obj;
  int r = RuntimeObjectOpen(name, false, &obj);
  if (r != RUNTIME_OK) return FromRuntime(r);
  int result = QUEUE_FAILED;
  sockaddr_un addr;
  socklen_t addrLen = 0;
  int fd = -1;
  if (MakeAddress(obj, &addr, &addrLen)) {
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval limit = {SEND_WAIT_MS / 1000, (SEND_WAIT_MS % 1000) * 1000};
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
      CloseFd(&fd);
    }
    if (fd >= 0) {
      struct stat st;
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) {
        result = PeerGone(errno) ? QUEUE_NOT_FOUND : QUEUE_FAILED;
        CloseFd(&fd);
      } else if (OwnerIsEnding(obj)) {
        result = QUEUE_NOT_FOUND;
        CloseFd(&fd);
      } else {
        result = QUEUE_OK;
        ReadOwner(obj, &out->ownerPid, &out->regionVersion);
        if (fstatat(obj.dirFd, obj.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          out->socketDev = st.st_dev;
          out->socketIno = st.st_ino;
          out->socketMadeNs = MadeNs(st);
        }
      }
    }
  }
  RuntimeObjectClose(&obj);
  out->fd = fd;
  return result;
}

const uint64_t* QueueMapGeneration(const char* name) {
  RuntimeObject obj;
  if (RuntimeObjectOpen(name, false, &obj) != RUNTIME_OK) return nullptr;
  const std::string file = obj.leaf + ".gen";
  const int fd = openat(obj.dirFd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  RuntimeObjectClose(&obj);
  if (fd < 0) return nullptr;
  struct stat st;
  void* page = MAP_FAILED;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= GENERATION_FILE_BYTES) {
    page = mmap(nullptr, GENERATION_FILE_BYTES, PROT_READ, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (page == MAP_FAILED) return nullptr;
  const uint64_t* words = static_cast<const uint64_t*>(page);
  if (__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) != GENERATION_MAGIC) {
    munmap(page, GENERATION_FILE_BYTES);
    return nullptr;
  }
  return &words[1];
}

int QueueCheck(const char* name, const QueueClient* q) {
  if (q->fd < 0) return QUEUE_NOT_FOUND;
  RuntimeObject obj;
  int r = RuntimeObjectOpen(name, false, &obj);
  if (r != RUNTIME_OK) return FromRuntime(r);
  struct stat st;
  const bool same = fstatat(obj.dirFd, obj.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    st.st_dev == q->socketDev && st.st_ino == q->socketIno &&
                    MadeNs(st) == q->socketMadeNs;
  const bool answers = same && SocketAnswers(obj) && !OwnerIsEnding(obj);
  RuntimeObjectClose(&obj);
  return answers ? QUEUE_OK : QUEUE_NOT_FOUND;
}

namespace {

// One element sent as `msg`, with the queue's back-pressure rules.
int SendElement(QueueClient* q, msghdr* msg) {
  // The socket blocks with a send time-out (set at open), so a full queue puts
  // the sending threads to sleep in the kernel, each woken in turn, instead of
  // all of them spinning on poll. After a time-out, sends try once only.
  int64_t deadline = -1;
  for (;;) {
    bool once = gSendTimedOut.load(std::memory_order_relaxed);
    if (sendmsg(q->fd, msg, MSG_NOSIGNAL | (once ? MSG_DONTWAIT : 0)) >= 0) {
      if (once) gSendTimedOut.store(false, std::memory_order_relaxed);
      return QUEUE_OK;
    }
    int err = errno;
    if (PeerGone(err)) return QUEUE_NOT_FOUND;
    if (err == EINTR) {
      // A signal cut the wait short: go on waiting for what is left of it.
      int64_t now = NowMs();
      if (deadline < 0) deadline = now + SEND_WAIT_MS;
      if (now < deadline) continue;
      err = EAGAIN;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) return QUEUE_FAILED;
    gSendTimedOut.store(true, std::memory_order_relaxed);
    return QUEUE_TIMEOUT;
  }
}

}  // namespace

int QueueWrite(QueueClient* q, uint32_t code, const void* data, size_t length) {
  if (q->fd < 0 || length > VRN_REQUEST_SIZE || (data == nullptr && length != 0)) {
    return QUEUE_FAILED;
  }
  uint32_t word = htole32(code);
  iovec iov[2] = {{&word, sizeof(word)}, {const_cast<void*>(data), length}};
  msghdr msg;
  memset(&msg, 0, sizeof(msg));
  msg.msg_iov = iov;
  msg.msg_iovlen = length != 0 ? 2 : 1;
  return SendElement(q, &msg);
}

int QueueWriteHandover(QueueClient* q, const TraceRequest* rq, int memFd, int eventFd) {
  if (q->fd < 0 || rq == nullptr || memFd < 0 || eventFd < 0) return QUEUE_FAILED;
  uint32_t word = htole32(RQ_REGION_HANDOVER);
  iovec iov[2] = {{&word, sizeof(word)}, {const_cast<TraceRequest*>(rq), sizeof *rq}};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  memset(control, 0, sizeof control);
  msghdr msg;
  memset(&msg, 0, sizeof(msg));
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // The kernel adds the credentials by itself (the server's SO_PASSCRED).
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {memFd, eventFd};
  memcpy(CMSG_DATA(c), fds, sizeof fds);
  return SendElement(q, &msg);
}

void QueueClose(QueueClient* q) {
  CloseFd(&q->fd);
}
