// What the trace files have written but not yet forced to disk, and the sync
// thread that forces it there. This file owns that state.
//
// Every trace line is a single write(2) that has reached the kernel before the
// call that writes it returns, so a crash of the server loses no written
// line; only a crash of the machine can. Lines are not synced one by one: the
// dispatcher syncs before it waits for the next element and, under continuous
// load, whenever TraceSyncDue() says so (at least every TRACE_SYNC_LINES lines
// and every TRACE_SYNC_MS milliseconds), on the sync thread so that it goes on
// writing while the disk catches up. Closing a file syncs it.
//
// Locking: syncListMutex guards the list of files written since the last
// sync; syncThreadMutex the sync thread's requests. Both are leaves: nothing
// else is taken while either is held, and either may be taken under
// RegistryMutex or globalTraceMutex.
#ifndef VRN_CORE_TRACE_SYNC_H
#define VRN_CORE_TRACE_SYNC_H

#include "core_lock.h"
#include "files.h"

constexpr unsigned TRACE_SYNC_LINES = 256;
constexpr unsigned TRACE_SYNC_MS = 20;

extern Mutex syncListMutex;
extern Mutex syncThreadMutex;

// Bookkeeping, any thread. A line was written through `handle`.
void NoteTraceLineWritten(FileHandle handle) LOCKS_EXCLUDED(syncListMutex);
// `handle` is about to be closed: it is no longer synced.
void ForgetTraceFile(FileHandle handle) LOCKS_EXCLUDED(syncListMutex);
// Forces every trace file written since the last sync to disk, on the
// caller's thread. A file of the list that is closed meanwhile was synced by
// its close; the sync of its old descriptor then fails or syncs whatever file
// took the number, both harmless.
void SyncTraceFiles() LOCKS_EXCLUDED(syncListMutex);
// Lines written to trace files since the last SyncTraceFiles().
unsigned LinesSinceSync();
// True when lines are waiting and TRACE_SYNC_LINES lines or TRACE_SYNC_MS
// milliseconds have passed since the last sync.
bool TraceSyncDue();

// The sync thread, started and stopped by the dispatcher thread. Without it
// (not started, or it could not start) every sync runs on the caller's thread.
void StartSyncThread() LOCKS_EXCLUDED(syncThreadMutex);
// Waits for a sync still running, then ends the thread.
void StopSyncThread() LOCKS_EXCLUDED(syncThreadMutex);
// Starts a sync on the sync thread and returns; waits only while the previous
// one still runs, so the lines not yet on disk stay bounded.
void SyncInBackground() LOCKS_EXCLUDED(syncThreadMutex);
// Every trace line written so far is on the disk when this returns (it waits
// for a background sync that is still running, then syncs the rest itself).
void SyncWrittenLines() LOCKS_EXCLUDED(syncThreadMutex);

#endif  // VRN_CORE_TRACE_SYNC_H
