// What the trace files have written but not yet forced to disk, and the sync
// thread that forces it there (group commit). This file owns that state.
//
// "Written": the line's bytes have reached the kernel (write(2) returned);
// from then on a crash of the server cannot lose it, only a crash of the
// machine can. The dispatcher writes each file once per batch
// (trace_files.h), so a line is written at most one batch after its element
// was taken off the backlog.
//
// "On disk": a sync round that began after the line was written has ended
// (fdatasync of its file returned). The sync thread begins a round, on its
// own and without anyone waiting for it, as soon as one of these holds for
// the lines written since the last round began:
//   - TRACE_SYNC_LINES trace lines were written (mark lines, headers and
//     footers go into the files like any line but are not counted);
//   - TRACE_SYNC_MS milliseconds have passed since the first of them;
//   - the server has gone idle: the dispatcher had nothing more to do
//     (RequestSyncRound) and nothing has been written for
//     TRACE_SYNC_IDLE_MS milliseconds, so every line is on disk before the
//     server sleeps. (A round at every short pause of a steady sender would
//     keep the end of its file under writeback, and the next write to it
//     would wait for the disk; a steady sender is covered by the two rules
//     above.)
//   - the server ends (StopSyncThread).
// A round syncs only the files written since the last round began, each once;
// what is written while it runs goes into the next round, which begins when
// this one ends if it is due by then. So a line is on disk at most
// TRACE_SYNC_LINES lines or TRACE_SYNC_MS milliseconds after it was written,
// plus the time the disk takes for the round before. Closing a file syncs it
// (SyncAndCloseTraceFile), also on the sync thread.
// While the sync thread runs, nobody but it waits for a sync: the dispatcher
// never does (before it starts and after it ends, as at the exit, the caller's
// thread syncs).
//
// Locking: the record's syncMutex guards all of it; it is a leaf: nothing
// else is taken while it is held, and it may be taken under any other core
// lock.
#ifndef VRN_CORE_TRACE_SYNC_H
#define VRN_CORE_TRACE_SYNC_H

#include <pthread.h>

#include <chrono>
#include <vector>

#include "files.h"
#include "mutex.h"

constexpr unsigned TRACE_SYNC_LINES = 256;
constexpr unsigned TRACE_SYNC_MS = 20;
constexpr unsigned TRACE_SYNC_IDLE_MS = 2;

// Tests: runs on the syncing thread after each file of a round, and each file
// to be closed, was synced (with the handle; before the next file's sync and
// before the close), and with handle 0 when the sync thread goes to sleep
// with nothing written since its last round.
using TraceSyncHook = void (*)(void* context, FileHandle handle);

// The server has one (ServerSync()), which the dispatcher's sync thread
// serves; a test may make its own.
struct TraceSync {
  using Clock = std::chrono::steady_clock;

  Mutex syncMutex;
  CondVar syncCond;
  // The files written since the last round began, the trace lines among what
  // was written, and when the first and the last of the writes were noted.
  std::vector<FileHandle> writtenFiles GUARDED_BY(syncMutex);
  unsigned writtenLines GUARDED_BY(syncMutex) = 0;
  Clock::time_point firstWrite GUARDED_BY(syncMutex);
  Clock::time_point lastWrite GUARDED_BY(syncMutex);
  // When a round is due (SetTraceSyncLimits).
  unsigned limitLines GUARDED_BY(syncMutex) = TRACE_SYNC_LINES;
  std::chrono::milliseconds limitTime GUARDED_BY(syncMutex){TRACE_SYNC_MS};
  // Files to sync and close, in the order asked.
  std::vector<FileHandle> closingFiles GUARDED_BY(syncMutex);
  // The sync thread's requests and whether it takes them.
  bool idleAsked GUARDED_BY(syncMutex) = false;
  bool quitAsked GUARDED_BY(syncMutex) = false;
  bool threadRunning GUARDED_BY(syncMutex) = false;
  TraceSyncHook hook GUARDED_BY(syncMutex) = nullptr;
  void* hookContext GUARDED_BY(syncMutex) = nullptr;

  // Started and joined by one thread (the dispatcher's) only.
  pthread_t thread{};
  bool started = false;
};

// The server's, living until the process ends.
TraceSync& ServerSync();

// Bookkeeping, any thread, by whoever writes through the handle (holding the
// lock of the handle's holder). Bytes were written through `handle`.
void NoteTraceFileWritten(TraceSync& sync, FileHandle handle) LOCKS_EXCLUDED(sync.syncMutex);
// `lines` trace lines were written (to one file or more).
void NoteTraceLinesWritten(TraceSync& sync, unsigned lines) LOCKS_EXCLUDED(sync.syncMutex);
// The last sync of a trace file and its close: `handle` leaves the rounds, and
// the sync thread syncs and closes it soon, so that the caller (the
// dispatcher, a dialog) does not wait for the disk; without the sync thread it
// happens here, at once. Everything that goes into the file must have been
// written before the call; the handle's number stays taken until it is
// closed, so no file opened meanwhile can be mistaken for it.
void SyncAndCloseTraceFile(TraceSync& sync, FileHandle handle) LOCKS_EXCLUDED(sync.syncMutex);

// One round on the caller's thread: every file written since the last round
// began is synced when this returns. A file of the round that is closed
// meanwhile was synced by its close; the sync of its old descriptor then
// fails or syncs whatever file took the number, both harmless.
void SyncTraceFiles(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);
// Trace lines written since the last round began.
unsigned LinesSinceSync(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);
// True when files wait for a round and it is due by the line count or the
// time (not by an idle dispatcher).
bool TraceSyncDue(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);

// The sync thread, started and stopped by the dispatcher thread. Without it
// (not started, or it could not start) RequestSyncRound syncs on the
// caller's thread.
void StartSyncThread(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);
// Ends the thread after a last round of whatever was written before the call.
void StopSyncThread(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);
// The dispatcher has nothing more to do: begin a round once nothing has been
// written for TRACE_SYNC_IDLE_MS, if anything was written since the last one
// began. Returns at once. Without the sync thread, the round runs here, at
// once.
void RequestSyncRound(TraceSync& sync) LOCKS_EXCLUDED(sync.syncMutex);

// Tests: `hook` as TraceSyncHook says; nullptr removes it. SetTraceSyncLimits
// changes the line count and the time after which a round is due (0: back to
// TRACE_SYNC_LINES or TRACE_SYNC_MS), so that a test can leave only the idle
// rule in force.
void SetTraceSyncHook(TraceSync& sync, TraceSyncHook hook, void* context)
    LOCKS_EXCLUDED(sync.syncMutex);
void SetTraceSyncLimits(TraceSync& sync, unsigned lines, unsigned ms)
    LOCKS_EXCLUDED(sync.syncMutex);

#endif  // VRN_CORE_TRACE_SYNC_H
