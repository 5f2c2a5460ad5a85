// The server queue: a Unix datagram socket at the queue's path in the runtime
// directory (see runtime_dir.h), mode 0600. One element is one datagram: the
// 32-bit little-endian request word followed by the element's data. The
// writer's process and user id come from the kernel, never from the writer.
#ifndef VRN_PLATFORM_QUEUE_H
#define VRN_PLATFORM_QUEUE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vrn_protocol.h"
#include "vrn_region.h"

// Results of the queue operations. 0 is success.
enum QueueResult {
  QUEUE_OK = 0,
  QUEUE_EXISTS = 1,     // QueueCreate: another live process owns the queue
  QUEUE_NOT_FOUND = 2,  // QueueOpen / QueueWrite: no server reads the queue
  QUEUE_TIMEOUT = 3,    // QueueWrite: the queue stayed full for the send time limit
  QUEUE_FAILED = 4,     // any other failure (runtime directory unusable, ...)
  QUEUE_STOPPED = 5,    // QueueRead: QueueWakeup was called
  QUEUE_CLOSED = 6      // QueueRead: the intake is closed and every element was read
};

// The reading side, owned by the server's reader thread.
struct QueueServer {
  int fd = -1;      // the bound socket
  int lockFd = -1;  // the ownership lock, held for the server's life
  int dirFd = -1;   // the queue's folder, for paths too long for a socket address
  int wakeFd = -1;  // made readable by QueueWakeup
  char leaf[256] = {};  // the socket's file name in that folder
  unsigned readsSinceWakeCheck = 0;  // QueueRead looks at wakeFd every few elements
  // Set by the owner before reading: the descriptors of a region hand-over
  // (RQ_REGION_HANDOVER) are handed to the reader instead of closed.
  bool takeHandoverDescriptors = false;
};

// One element as read. `length` is the number of data bytes after the request
// word, as sent; `data` holds the first VRN_REQUEST_SIZE of them at most.
//  - truncated: the datagram was longer than VRN_ELEMENT_MAX; `length` is its
//    real data length and `data` holds only the first VRN_REQUEST_SIZE bytes.
//  - malformed: the datagram was shorter than the 4-byte request word; `code`
//    and `length` are 0. No client writes such a thing; drop it.
//  - foreign: a datagram of another user (or without the sender's
//    credentials) came. Nothing of it is here: the element is empty (code,
//    length, pid and uid 0, data zeroed) and also marked malformed; it only
//    lets the reader count what it dropped.
// `pid` and `uid` are always the kernel's.
//  - descriptors: with QueueServer::takeHandoverDescriptors, the descriptors
//    that a writer of this user passed along with an RQ_REGION_HANDOVER
//    element (at most QUEUE_ELEMENT_FDS; further ones are closed). They
//    belong to the reader, which closes them. Any other element has none.
constexpr size_t QUEUE_ELEMENT_FDS = 2;
struct QueueElement {
  uint32_t code = 0;
  pid_t pid = 0;   // the writer's process id as the kernel gives it
  uid_t uid = 0;   // the writer's user id
  size_t length = 0;
  bool truncated = false;
  bool malformed = false;
  bool foreign = false;
  uint32_t fdCount = 0;
  int fds[QUEUE_ELEMENT_FDS] = {-1, -1};
  alignas(8) unsigned char data[VRN_REQUEST_SIZE];
};

// Takes ownership of the queue of `name` (VRN_QUEUE_NAME) and binds its socket.
// Ownership is an exclusive lock on the file NAME.lock beside the socket, held
// until QueueDestroy or the process's end; the lock file holds the owner's
// process id as decimal text. QUEUE_EXISTS when another live
// process (or another QueueServer of this one) owns it, which is also the case
// when a process is bound to the socket although its lock file was deleted; a
// socket left by a dead owner is replaced. An owner that still holds the lock
// but no longer answers on the socket (a killed process in its teardown) is
// waited for up to 1 second before QUEUE_EXISTS. A socket path longer than a socket address allows is
// reached through /proc/self/fd. QUEUE_FAILED when the runtime directory is
// refused or a system call fails. On failure `out` is left closed.
// `regionVersion` other than 0 says in the lock file that the owner takes
// regions of the shared-memory transport of that version
// (protocol/vrn_region.h): "PID region VERSION". Each owner counts one up in
// the queue's generation file, NAME.gen beside the socket, so that a client
// whose requests go into shared memory (and so never meet the socket) sees a
// new server at once (QueueMapGeneration).
int QueueCreate(const char* name, QueueServer* out, uint32_t regionVersion = 0);

// Waits for the next element. Datagrams from another user are dropped: their
// bytes are never returned, only an empty element marked foreign in their
// place. Descriptors passed along with a datagram are closed.
// Returns QUEUE_OK, QUEUE_STOPPED once QueueWakeup has been called (and at
// every later call), QUEUE_CLOSED once the intake is closed (QueueCloseIntake)
// and the socket holds nothing more (and at every later call), or
// QUEUE_FAILED when reading fails for good. Only one thread reads a queue.
int QueueRead(QueueServer* q, QueueElement* out);

// The most elements one QueueReadBatch returns.
constexpr size_t QUEUE_BATCH_MAX = 64;

// Waits for the next element, then reads it and every further one the socket
// holds at that moment, up to `max` (at most QUEUE_BATCH_MAX), into out[0],
// out[1], ... in the queue's order, in one system call; *count is their
// number (at least 1 on QUEUE_OK). Each element has the kernel's pid and uid
// of its own writer; a datagram of another user is an empty element marked
// foreign, as QueueRead gives it. Results as QueueRead's; QueueRead is this
// with `max` 1. With `wait` false it does not wait: QUEUE_OK with *count 0
// when the socket holds nothing.
int QueueReadBatch(QueueServer* q, QueueElement* const* out, size_t max, size_t* count,
                   bool wait = true);

// Makes a QueueRead or QueueReadBatch that waits in another thread, and every
// later one, return QUEUE_STOPPED. Safe from any thread and from a signal handler. For shutdown:
// QueueWakeup, join the reader thread, then QueueDestroy.
void QueueWakeup(QueueServer* q);

// Closes the intake for a stop that loses nothing: from the moment it returns
// no write to the queue succeeds (writers get QUEUE_NOT_FOUND, as when the
// server has gone, also those waiting for room), while every element written
// before stays to be read; once they are read, a read returns QUEUE_CLOSED.
// The socket stays bound and owned until QueueDestroy, so no second server
// takes the queue meanwhile. Safe from any thread; harmless twice.
void QueueCloseIntake(QueueServer* q);

// After the intake was closed and the reader has stopped: reads whatever the
// socket still holds without keeping it, and returns how many of those
// elements had the request word `code`. Not while another thread reads.
uint64_t QueueDiscardLeft(QueueServer* q, uint32_t code);

// Removes the socket, closes it and gives up ownership. Harmless on a queue
// never created. Not while another thread is in QueueRead (see QueueWakeup).
void QueueDestroy(QueueServer* q);

// The writing side, held by a client process.
struct QueueClient {
  int fd = -1;  // a nonblocking socket connected to the server's
  // The owner as its lock file named it when the handle was opened: its pid
  // and the region version it takes (0: none).
  pid_t ownerPid = 0;
  uint32_t regionVersion = 0;
  // The server's socket file as it was when the handle was opened: a server
  // started anew binds a new one (its inode number may be the old one's, its
  // time of making is not).
  dev_t socketDev = 0;
  ino_t socketIno = 0;
  int64_t socketMadeNs = 0;
};

// Opens the queue of `name`. QUEUE_NOT_FOUND when no server reads it: also
// when the runtime directory or the socket does not exist (nothing is
// created), and when the owner that the lock file names is ending (a killed
// server's socket accepts for a few milliseconds more, but nothing reads it).
// QUEUE_FAILED when the runtime directory is refused.
int QueueOpen(const char* name, QueueClient* out);

// QUEUE_OK when the queue of `name` answers and is still the one that `q`
// was opened on; QUEUE_NOT_FOUND when nobody reads it any more or a server
// started since reads a socket of its own (q then reaches nobody). Sends
// nothing.
int QueueCheck(const char* name, const QueueClient* q);

// Writes one element: the request word `code` and `length` bytes of `data`
// (data may be null when length is 0), in one datagram, without a copy.
// Safe to call from many threads at once on the same handle; takes no lock.
// While the queue is full it waits at most 2 seconds in all, then returns
// QUEUE_TIMEOUT; after a timeout, every later write in the process tries once
// without waiting until one succeeds. QUEUE_NOT_FOUND when the reader has gone
// (the handle stays useless then: close it and open again). QUEUE_FAILED for
// an element longer than VRN_REQUEST_SIZE or any other failure.
int QueueWrite(QueueClient* q, uint32_t code, const void* data, size_t length);

// The queue's generation, mapped read-only for the life of the process (the
// mapping is never undone, so the pointer may be read at any time): a
// number that each new owner of the queue counts up. nullptr when the file
// is not there (no owner has made it) or cannot be mapped. Read it with
// LoadAcquire (futex.h).
const uint64_t* QueueMapGeneration(const char* name);

// Writes the hand-over of a region (protocol/vrn_region.h): the element
// RQ_REGION_HANDOVER with `rq` as its data and the descriptors `memFd` and
// `eventFd` passed along. Results and waiting as QueueWrite's.
int QueueWriteHandover(QueueClient* q, const TraceRequest* rq, int memFd, int eventFd);

// Closes the client's handle. Harmless on a handle never opened.
void QueueClose(QueueClient* q);

#endif  // VRN_PLATFORM_QUEUE_H
