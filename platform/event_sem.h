// Named event semaphores with the lifetime of the original platform: the object
// exists while some process holds a handle, and vanishes when the last holder
// closes it or dies. Once posted it stays posted.
//
// The object is a small file at the name's path below the runtime directory
// (see runtime_dir.h), whose first 32-bit word is the state (0 reset, 1
// posted), mapped shared and waited on with a futex. Every handle holds a
// shared flock on the file, so a file that nobody holds is stale and counts as
// absent. Create, open and close run under an exclusive flock on the guard file
// NAME.lock beside it.
#ifndef VRN_PLATFORM_EVENT_SEM_H
#define VRN_PLATFORM_EVENT_SEM_H

#include <stdint.h>

enum SemResult {
  SEM_OK = 0,
  SEM_EXISTS = 1,     // EventSemCreate: a live holder has it already
  SEM_NOT_FOUND = 2,  // EventSemOpen: nobody holds it
  SEM_TIMEOUT = 3,    // EventSemWait: not posted within the limit
  SEM_FAILED = 4,     // anything else (runtime directory unusable, bad handle)
  SEM_ALREADY_POSTED = 5  // EventSemPost: it was posted before (it stays posted)
};

// One handle. Each handle is its own holder, also within one process. A handle
// is used by one thread at a time, except that EventSemPost and EventSemWait
// may run in several threads at once. A handle belongs to the process that
// opened it: a forked child must not close it (its descriptor is closed on
// exec).
struct EventSem {
  int fd = -1;
  void* state = nullptr;  // the shared word
  int dirFd = -1;         // the object's folder, where the guard file lies
  char leaf[256] = {};    // the object's file name in that folder
};

// Creates `name` (VRN_SEM_NAME) in the reset state, with the folders on the
// way. Of two processes racing, exactly one succeeds; the other gets
// SEM_EXISTS. A file left by dead holders is replaced. SEM_FAILED when the
// runtime directory is refused or a system call fails.
int EventSemCreate(const char* name, EventSem* out);
// Opens an existing `name`; SEM_NOT_FOUND when no live process holds it (a
// stale file is removed then). Creates nothing.
int EventSemOpen(const char* name, EventSem* out);
// Posts it and wakes every waiter, in every process. SEM_ALREADY_POSTED when it
// was posted before.
int EventSemPost(EventSem* sem);
// Waits up to `timeoutMs` (negative: no limit) for the post. SEM_OK when
// posted (at once when posted before), SEM_TIMEOUT, SEM_FAILED on a handle
// that is not open.
int EventSemWait(EventSem* sem, int32_t timeoutMs);
// Closes the handle; SEM_FAILED on a handle that is not open. The last close
// removes the object.
int EventSemClose(EventSem* sem);

#endif  // VRN_PLATFORM_EVENT_SEM_H
