// The watch over the registered processes: a thread that holds a pidfd of
// each process with an entry in the registry and says when one has ended, so
// that a process that ended without RQ_STOP_PROCESS (a crash, an _exit) gives
// its entries and files back. The registry's operations add and remove the
// processes (registration.h); the callback the dispatcher gives hands the end
// to it as an element behind everything the process sent
// (process_end_notice.h).
//
// A process is named by its pid and its start time (process_list.h): a pid
// taken again by a later process is another process, and the watch reports
// the one it was given, also when that one had ended before the watch could
// open it.
//
// Locking: the record's `lock` guards its lists; it is a leaf, taken under
// RegistryMutex (the registry's operations call in while they hold it) and
// never while the callback runs. The callback runs on the watch's thread with
// no lock of the core held, and may wait (for room in the queue).
#ifndef VRN_CORE_PROCESS_WATCH_H
#define VRN_CORE_PROCESS_WATCH_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mutex.h"

// Called on the watch's thread once for each watched process that ended.
using ProcessEndedFn = void (*)(void* context, uint32_t pid, uint64_t startTime);

struct WatchedProcess {
  uint32_t pid;
  uint64_t startTime;
  int pidfd;  // -1 until the thread has opened it
};

struct ProcessWatch {
  Mutex lock;
  std::vector<WatchedProcess> watched GUARDED_BY(lock);
  // Descriptors of processes no longer watched: the thread closes them, so
  // that none is closed under a poll that still waits on it.
  std::vector<int> retired GUARDED_BY(lock);
  bool running GUARDED_BY(lock) = false;
  bool quit GUARDED_BY(lock) = false;

  // Set by StartProcessWatch before the thread starts; read by the thread.
  ProcessEndedFn ended = nullptr;
  void* context = nullptr;
  int wakeFd = -1;  // an eventfd: the lists changed, or the thread is to end
  pthread_t thread{};
};

// The server's, served while the dispatcher runs.
ProcessWatch& ServerProcessWatch();

// Starts the thread, which calls `ended` for each watched process that ends.
// False when the thread (or its eventfd) cannot be made: processes are then
// not watched, as before a start.
bool StartProcessWatch(ProcessWatch& watch, ProcessEndedFn ended, void* context)
    LOCKS_EXCLUDED(watch.lock);
// Ends the thread and forgets every process; no callback runs afterwards.
// Harmless when it was not started.
void StopProcessWatch(ProcessWatch& watch) LOCKS_EXCLUDED(watch.lock);

// Watches process `pid` that started at `startTime` (nothing when it is
// watched already or the watch does not run). Returns at once; the thread
// opens the pidfd, and reports the process at once when it has already ended.
void WatchProcess(ProcessWatch& watch, uint32_t pid, uint64_t startTime)
    LOCKS_EXCLUDED(watch.lock);
// Stops watching process `pid` (whatever its start time); its pidfd is closed
// by the thread soon after.
void UnwatchProcess(ProcessWatch& watch, uint32_t pid) LOCKS_EXCLUDED(watch.lock);

// Tests: the number of processes watched.
size_t WatchedProcessCount(ProcessWatch& watch) LOCKS_EXCLUDED(watch.lock);

#endif  // VRN_CORE_PROCESS_WATCH_H
