// The dispatcher's loop: it hands out the backlog's elements and the records
// of every region that clients have handed over, merged in the order of
// their calls (platform/region_reader.h), in batches of at most
// DISPATCH_BATCH, one element after the other (dispatch_request.h). It runs
// on the dispatcher thread, which owns the regions while they are read.
//
// A round: take what the backlog holds, collect what the regions have
// published and look again, then dispatch in key order whatever lies below
// the bounds, as one batch; after the batch is written, give the regions'
// room back (so a server killed at any moment leaves everything not yet
// written in the regions, and writes at most one batch twice). A region
// handed over ends its round: it is read from the next one on, so its
// records take their place from its hand-over on.
//
// Idle: with nothing to do it naps (DISPATCH_NAP_US at a time, never
// spinning) for DISPATCH_NAP_WINDOW_US, so that a steady sender's next line
// finds it awake and needs no wake-up; then it asks for a sync round, marks
// every region asleep, looks a last time and sleeps in DispatchSleeper until
// a push, a region's first new record, a region's owner ending or the stop.
// While busy it looks at the owners' ends every DISPATCH_WATCH_MS.
//
// A polite stop (RQ_STOP_SERVER, or a signal through politeStop): what comes
// behind the stop element is still handled. Once the backlog says that the
// queue's intake is closed (BACKLOG_INTAKE_CLOSED), every region is closed
// (RegionSetClose: no writer begins a record any more), and the loop ends
// when everything published and every record begun before has been written.
//
// A region's owner has ended: once everything it published is written, the
// records it was writing when it ended are announced (AnnounceEndedWriting)
// and the region is let go of. A region with an unsound record is let go of
// at once, with a line in the server's log.
#ifndef VRN_CORE_DISPATCH_LOOP_H
#define VRN_CORE_DISPATCH_LOOP_H

#include <atomic>
#include <vector>

#include "mutex.h"
#include "region_reader.h"

#include "dispatch_request.h"
#include "request_backlog.h"

constexpr size_t DISPATCH_BATCH = 256;
constexpr unsigned DISPATCH_NAP_US = 50;
constexpr unsigned DISPATCH_NAP_WINDOW_US = 2000;
constexpr unsigned DISPATCH_WATCH_MS = 10;
// What all regions' lanes may hold together (their roomLimit): some 600,000
// typical lines, well under a second of the dispatcher's work, so that a
// writer whose lane is full never waits its 2 seconds behind the lines of
// many other processes.
constexpr uint64_t DISPATCH_ROOM_BUDGET = 64ull * 1024 * 1024;

// The regions the loop reads, for a look from another thread (how many
// lines they hold unwritten) while the loop may be held up in a request.
struct HeldRegions {
  Mutex lock;
  std::vector<ReaderRegion*> regions GUARDED_BY(lock);
  // When the loop ended otherwise than drained: what its regions still held.
  uint64_t leftAtEnd GUARDED_BY(lock) = 0;
};

// The trace requests that the held regions hold unwritten (with leftAtEnd).
// Any thread.
uint64_t HeldRegionsUnwritten(HeldRegions* held);

struct DispatchLoopHooks {
  // Set when the server ends without a request: the loop ends after its batch.
  const std::atomic<bool>* stopping;
  // A read failure came in the backlog: called after everything before it is
  // written (the fatal box); the loop then ends.
  void (*readFailed)();
  // RQ_STOP_SERVER was handled: begins the polite stop (closes the queue's
  // intake; a BACKLOG_INTAKE_CLOSED item follows). False, or no hook, when
  // it cannot begin: the loop then ends at once.
  bool (*politeStop)();
  // Where the regions read are noted (nullable).
  HeldRegions* held;
};

enum class DispatchLoopEnd {
  Stopped,     // the stop for exit (hooks.stopping) or the backlog's stop
  ReadFailed,  // after hooks.readFailed
  Drained      // a polite stop wrote everything accepted (or ended at once): post the quit
};

// Runs until a polite stop has drained, a read failure or the stop. The
// backlog must have its wake-up (BacklogOpenWakeup). The regions are let go
// of at the end; what they still hold (only after a stop for exit) stays in
// them for the next server.
DispatchLoopEnd RunDispatchLoop(DispatchState& state, RequestBacklog* backlog,
                                const DispatchLoopHooks& hooks);

#endif  // VRN_CORE_DISPATCH_LOOP_H
