// Named event semaphores with the lifetime of the original platform: the object
// exists while some process holds a handle, and vanishes when the last holder
// closes it or dies. Once posted it stays posted.
#ifndef VRN_PLATFORM_EVENT_SEM_H
#define VRN_PLATFORM_EVENT_SEM_H

#include <stdint.h>

enum SemResult {
  SEM_OK = 0,
  SEM_EXISTS = 1,     // EventSemCreate: a live holder has it already
  SEM_NOT_FOUND = 2,  // EventSemOpen: nobody holds it
  SEM_TIMEOUT = 3,    // EventSemWait: not posted within the limit
  SEM_FAILED = 4,     // anything else (runtime directory unusable, bad handle)
  SEM_ALREADY_POSTED = 5  // EventSemPost: it was posted before
};

struct EventSem {
  int fd = -1;
  void* state = nullptr;  // the shared word
};

// Creates `name` (VRN_SEM_NAME) in the reset state. Of two processes racing,
// exactly one succeeds; the other gets SEM_EXISTS.
int EventSemCreate(const char* name, EventSem* out);
// Opens an existing `name`; SEM_NOT_FOUND when no live process holds it.
int EventSemOpen(const char* name, EventSem* out);
int EventSemPost(EventSem* sem);
// Waits up to `timeoutMs` (negative: no limit) for the post.
int EventSemWait(EventSem* sem, int32_t timeoutMs);
// Closes the handle; SEM_FAILED on a handle that is not open. The last close
// removes the object.
int EventSemClose(EventSem* sem);

#endif  // VRN_PLATFORM_EVENT_SEM_H
