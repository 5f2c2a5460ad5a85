// What this process has told the server about itself, kept so that a server
// started anew after a crash can be told again: each thread's registration
// (in the order they were made, since the first one names the process), its
// trace file and its append and tracing switches. Internal to the client
// library.
//
// The notes are gClient.notes (client_state.h), taken after a request was
// queued, under their lock; trace lines (RQ_TRACE) take no lock and leave no
// note. A request on the queue counts when it was sent; one in the region
// counts once the server has written it (the lane's consumed position has
// passed it): a server that is killed leaves the rest in the region, and the
// next one gets exactly the notes before it, then the rest from the region.
#ifndef VRN_CLIENT_REGISTRATIONS_H
#define VRN_CLIENT_REGISTRATIONS_H

#include <stdint.h>

#include "client_state.h"
#include "queue.h"
#include "vrn_protocol.h"

// Takes note of the queued request `rq` with `code`, as the server will have
// carried it out: RQ_REGISTER registers rq->tid under its name (a thread that
// is registered keeps its first name), RQ_DEREGISTER forgets the thread,
// RQ_OPEN_TRACE notes the file when the thread has none open, RQ_CLOSE_TRACE
// forgets it, RQ_APPEND_ON_OFF and RQ_TRACE_ON_OFF note "TRUE" or "FALSE"
// (other texts change nothing). Other codes are ignored at once, without the
// lock.
void NoteRequest(uint32_t code, const TraceRequest& rq) LOCKS_EXCLUDED(gClient.notes.lock);

// NoteRequest for a request written into the region, in lane `lane`, ending
// at `end`: kept aside until the server has written it. `text` is the
// request's text.
void NoteRegionRequest(uint32_t code, uint32_t tid, const char* text, uint32_t lane, uint64_t end)
    LOCKS_EXCLUDED(gClient.notes.lock);

// Every region request kept aside counts now (the client sent them on the
// queue itself).
void CommitRegionNotes() LOCKS_EXCLUDED(gClient.notes.lock);

// Forgets everything (VrnStopProcess: the process has ended its registration).
void ForgetRegistrations() LOCKS_EXCLUDED(gClient.notes.lock);

// Tells a newly connected server again what this process had told the one
// before (what it carried out: not what still waits in the region, which the
// new server gets from there), on `queue`, before anything else reaches it:
// every registration in
// the order they were made, each record carrying the tid of the thread it
// stands for; then each thread's trace file, opened for append (so the file
// gets a form-feed line and the header, which marks the restart) with the
// thread's own append and tracing switches put back afterwards. Returns
// QUEUE_OK, or the result of the first write that failed. Nothing is sent
// when nothing was noted. Called by a connect before it publishes the
// connection, under its lock; takes the notes' lock inside (the lock order).
int ReplayRegistrations(QueueClient* queue) EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock)
    LOCKS_EXCLUDED(gClient.notes.lock);

#endif  // VRN_CLIENT_REGISTRATIONS_H
