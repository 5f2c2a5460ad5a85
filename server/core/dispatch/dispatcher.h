// The dispatcher: the server's queue reader. It owns the server queue, takes
// the requests off it one at a time in queue order and carries each out
// (dispatch_request.h) against the registry, the line formatter, the trace
// files and the global trace file. It never waits for a window: everything
// shown goes through Window() as posts, and only the fatal-error box of a
// read failure, at its end, is waited for.
//
// Threads: the reader (queue_reader.h) does nothing but read elements off the
// queue and append them to a backlog of at most 16,384 elements (so clients
// never wait for the dispatcher, only for a full backlog); the dispatcher
// thread works through the backlog; the sync thread (trace_sync.h) puts the
// written lines on the disk beside it. The session watcher hands its end
// notices to the same backlog, in order with the other elements; the process
// watch (process_watch.h) writes the end of a registered process to the
// queue itself, so that it follows what the process wrote. This file owns
// the queue, the backlog, the threads and WindowReadySem, and starts and
// stops the process watch. The requests
// go to the server's output (ServerOutput(), trace_output.h).
//
// Batches: the reader takes the datagrams the socket holds in one call, each
// with its writer's credentials, and appends them in order; the dispatcher
// takes up to 256 elements at a time and handles them as one batch
// (dispatch_request.h): each file is written once per batch, and the window's
// posts follow. Global and per-sender order are the queue's. While the reader
// finds the socket full, the dispatcher looks for its next elements rather
// than sleeping (request_backlog.h), so that the reader, the limit then, does
// not spend a wake-up on each read.
//
// Durability (trace_sync.h): every line is written by the end of its batch and
// on disk within TRACE_SYNC_LINES lines or TRACE_SYNC_MS milliseconds, and
// before the server goes idle or ends; the sync thread does it, and the
// dispatcher never waits for it.
//
// Use from start-up (window thread), in this order:
//   SetDispatcherExitHook(...)          optional, before StartDispatcher
//   StartDispatcher(&serverReadySem)    false: the thread could not start (exit code 4)
//   ... create the main window ...
//   PostWindowReady()                   from the window's creation
//   ... message loop ...
//   StopDispatcher()                    on the way out, before FreeRegistry
#ifndef VRN_CORE_DISPATCHER_H
#define VRN_CORE_DISPATCHER_H

#include "event_sem.h"

// Called on the dispatcher thread when the server queue cannot be created
// (another server owns it), after the error alarm and the post of
// ServerReadySem, with the exit code 3. The default flushes standard output
// and error and ends the process at once (_exit). A start-up that must run its
// exit list on the window thread installs a hook that hands the exit code to
// that thread (for example through a self-pipe); the hook may return, and the
// dispatcher thread then ends without reading anything.
typedef void (*DispatcherExitHook)(int exitCode);
void SetDispatcherExitHook(DispatcherExitHook hook);

// Starts the dispatcher thread, which creates the queue itself, then waits for
// PostWindowReady, posts `serverReadySem` (may be null; must stay open while
// the dispatcher runs) and reads requests. False when the thread cannot be
// started; nothing else happened then.
bool StartDispatcher(EventSem* serverReadySem);

// The main window exists: the dispatcher may post to it and starts reading.
void PostWindowReady();

// Ends both threads on the way out without waiting for a request: wakes the
// reader, drops what is left in the backlog and kills a running command file.
// Harmless when the dispatcher never started or has already ended.
void StopDispatcherForExit();

// Waits up to `timeoutMs` for both threads to end (after RQ_STOP_SERVER and
// StopDispatcherForExit, or a read failure), then closes the queue. False on a
// timeout: the threads are left to end with the process.
bool JoinDispatcher(int timeoutMs);

// Waits up to `timeoutMs` for the dispatcher thread to have ended (after
// RQ_STOP_SERVER, a read failure or StopDispatcherForExit; the reader goes on
// until StopDispatcherForExit). True once it has ended, or when it never
// started; false on a timeout.
bool AwaitDispatcherEnd(int timeoutMs);

// StopDispatcherForExit, then JoinDispatcher with a limit of 2 seconds.
void StopDispatcher();

// A stop that loses nothing (SIGTERM, SIGINT, SIGHUP, and RQ_STOP_SERVER,
// which the dispatcher begins it with): the queue's intake is closed, so that
// from now on no send succeeds that the server will not write (a sender is
// told as by a server that has gone); the reader takes what the socket still
// holds, and the dispatcher handles every element accepted, also those behind
// a stop element, and then posts the quit (postQuit), as the exit dialog's
// stop always did. True when that began now or earlier; false when the
// dispatcher does not read (it has not started, waits for the window, or has
// ended): nothing will be written and the caller ends the server itself.
// Any thread.
bool BeginPoliteStop();

// Called once when a polite stop begins, on the thread that began it (start-up
// limits the stop's time with it). Set before StartDispatcher.
typedef void (*PoliteStopHook)();
void SetPoliteStopHook(PoliteStopHook hook);

// The accepted trace lines (RQ_TRACE elements) that were not written: those
// that the stop dropped from the backlog, those still in it, after a polite
// stop those that its closed intake still held when the threads ended, and
// those that the regions still held. Exact once StopDispatcher has returned (the threads ended within its
// limit); any thread.
uint64_t UnwrittenAcceptedLines();
// Of those, the ones that the processes' shared memory still holds: a next
// server that their processes hand it to writes them.
uint64_t UnwrittenLinesInRegions();

// Writes RQ_STOP_SERVER to the server's own queue (the exit dialog). The
// dispatcher handles it in queue order and posts the quit. False when the
// queue cannot be opened or written.
bool SendStopServer();

// For tests: the reader reports a failed read after the elements read so far,
// as QueueRead failing for good would.
void SimulateQueueReadFailure();

#endif  // VRN_CORE_DISPATCHER_H
