// The server queue: a Unix datagram socket at the queue's path in the runtime
// directory. One element is one datagram: the 32-bit little-endian request word
// followed by the element's data. The writer's process id comes from the kernel.
#ifndef VRN_PLATFORM_QUEUE_H
#define VRN_PLATFORM_QUEUE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vrn_protocol.h"

// Results of the queue operations. 0 is success.
enum QueueResult {
  QUEUE_OK = 0,
  QUEUE_EXISTS = 1,     // QueueCreate: another live process owns the queue
  QUEUE_NOT_FOUND = 2,  // QueueOpen / QueueWrite: no server reads the queue
  QUEUE_TIMEOUT = 3,    // QueueWrite: the queue stayed full for the send time limit
  QUEUE_FAILED = 4      // any other failure (runtime directory unusable, ...)
};

// The reading side, owned by the server's reader thread.
struct QueueServer {
  int fd = -1;      // the bound socket
  int lockFd = -1;  // the ownership lock, held for the server's life
  int dirFd = -1;   // the queue's folder, for paths too long for a socket address
};

// One element as read. `length` is the number of data bytes after the request
// word; `data` holds at most VRN_REQUEST_SIZE of them (a longer datagram is
// reported with `truncated` set).
struct QueueElement {
  uint32_t code = 0;
  pid_t pid = 0;   // the writer's process id as the kernel gives it
  uid_t uid = 0;   // the writer's user id
  size_t length = 0;
  bool truncated = false;
  alignas(8) unsigned char data[VRN_REQUEST_SIZE];
};

// Takes ownership of the queue of `name` (VRN_QUEUE_NAME) and binds its socket.
// QUEUE_EXISTS when another live process owns it; a stale socket is replaced.
int QueueCreate(const char* name, QueueServer* out);

// Waits for the next element. Elements from another user are dropped and never
// returned. Returns QUEUE_OK, or QUEUE_FAILED when reading fails for good.
int QueueRead(QueueServer* q, QueueElement* out);

// Closes the socket and gives up ownership. Harmless on a queue never created.
void QueueDestroy(QueueServer* q);

// The writing side, held by a client process.
struct QueueClient {
  int fd = -1;
};

// Opens the queue of `name`. QUEUE_NOT_FOUND when no server reads it.
int QueueOpen(const char* name, QueueClient* out);

// Writes one element: the request word `code` and `length` bytes of `data`
// (data may be null when length is 0). Safe to call from many threads at once.
// Waits at most 2 seconds while the queue is full (QUEUE_TIMEOUT); after a
// timeout, later writes do not wait until one succeeds. QUEUE_NOT_FOUND when the
// reader has gone.
int QueueWrite(QueueClient* q, uint32_t code, const void* data, size_t length);

// Closes the client's handle. Harmless on a handle never opened.
void QueueClose(QueueClient* q);

#endif  // VRN_PLATFORM_QUEUE_H
