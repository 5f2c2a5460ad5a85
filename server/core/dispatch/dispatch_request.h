// The handling of one element of the backlog: a client request, or a session
// end notice (code 0) from the session watcher. Called on the dispatcher
// thread, one element at a time in queue order (and by tests and the fuzz
// target, which stand in for it). Each request is handled with one settings
// snapshot, and RegistryMutex is held from the lookup of the sender to its
// last use; the global trace requests are carried out here, in queue order.
#ifndef VRN_CORE_DISPATCH_REQUEST_H
#define VRN_CORE_DISPATCH_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "registry.h"

// `code`, the writer's `pid`, `length` bytes of `data` (writable scratch; a
// client request must be exactly one 2068-byte record: anything else, and a
// code without a meaning, is dropped and counted as malformed (drop_counts.h);
// a text without its NUL is cut at the last byte).
// Code 0 is a session end notice (4 bytes). True for RQ_STOP_SERVER, after the
// quit was posted: nothing more is to be handled.
bool DispatchElement(uint32_t code, uint32_t pid, unsigned char* data, size_t length,
                     bool truncated) LOCKS_EXCLUDED(RegistryMutex);

// A batch: the elements that the dispatcher took off the backlog in one go
// (or a test's), handled one at a time in order between BeginDispatchBatch
// and EndDispatchBatch. Their lines are written to each file once, at the
// end (trace_files.h), and what they post reaches the window only after that
// (window_iface.h), so the window never shows a line that is not in its
// files yet. A request that runs the command file writes and posts what came
// before it first. The files and posts are the same, byte for byte and in
// order, as with one element per batch. On the calling thread; batches do
// not nest.
void BeginDispatchBatch();
void EndDispatchBatch();

// Forgets the last sender of the source-change mark (back to (0, 0)). Before
// the dispatcher starts.
void ResetDispatchState();

#endif  // VRN_CORE_DISPATCH_REQUEST_H
