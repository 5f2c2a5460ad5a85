// Everything that the threads of one client process share, in one instance
// per process (gClient). Each piece is a plain struct with the lock that
// guards it beside its members, and names the file that owns it: only that
// file's functions touch it. What a trace line reads on its way out is atomic
// and takes no lock.
//
// The modules of the library include each other in one direction only, each
// only modules of the floors below it:
//   api, script*, rexx       the exported functions
//   process_end              what the region holds when the process ends
//   send_request             the way a request goes out (region or queue), the write
//   connection               connecting, dropping, the ready semaphore,
//                            the region's server
//   region_handover          offering the region to a server, draining it
//   registrations, undelivered_lines, region_writer
//   client_state, request_record
// This header is the bottom: it includes nothing of client/.
//
// Lock order: connection.lock before notes.lock (a connect tells the new
// server the notes). script.lock is a leaf: nothing else is taken while it is
// held. All three are held across fork (client_state.cpp), so that a forked
// child finds them free.
#ifndef VRN_CLIENT_STATE_H
#define VRN_CLIENT_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "event_sem.h"
#include "mutex.h"
#include "queue.h"
#include "region.h"

// One opened queue handle. Once published it is never freed (only closed), so
// a thread that read the pointer can always look at it; `users` counts the
// senders that are writing on it, and its top bit marks it dropped.
struct Connection {
  QueueClient queue;
  std::atomic<uint32_t> users{0};
  std::atomic<bool> closed{false};
  // The next handle of ClientConnection::dropped; set under that lock.
  Connection* nextDropped = nullptr;
};

// How the process's requests go out: the region of the shared-memory
// transport (the default), or the queue only (VRN_TRANSPORT=socket).
enum ClientTransport : uint32_t { TRANSPORT_UNDECIDED = 0, TRANSPORT_REGION = 1, TRANSPORT_SOCKET = 2 };

// Whether the region carries the requests: not at all (the queue does); for
// a server that reads it; after that server has ended, for the next one
// (records wait in it until a server takes it over); parked by
// VrnStopProcess (its server still reads what it holds, nothing new goes
// in until the next connection); or not yet, in a forked child that owes
// its server the offer of a region of its own.
enum RegionUse : uint32_t {
  REGION_UNUSED = 0,
  REGION_LIVE = 1,
  REGION_ORPHANED = 2,
  REGION_PARKED = 3,
  REGION_OFFER_DUE = 4
};

// The connection to the server (connection.cpp), and the process's region
// (region_handover.cpp, region_writer.cpp).
struct ClientConnection {
  // Held while a connection is made and published or dropped, and while the
  // ready semaphore handle changes hands.
  Mutex lock;
  // The handle senders write on, null when not connected. Every send reads
  // it without the lock (AcquireConnection); it changes only under `lock`.
  std::atomic<Connection*> current{nullptr};
  // Handles dropped so far: they stay allocated, because a late sender may
  // still read `users`, and reachable from here.
  Connection* dropped GUARDED_BY(lock) = nullptr;
  // ServerReadySem as VrnInitProcess opened or created it; null when none.
  EventSem* readySem GUARDED_BY(lock) = nullptr;

  // Decided at the first connection (VRN_TRANSPORT).
  std::atomic<uint32_t> transport{TRANSPORT_UNDECIDED};
  // Every send reads `regionUse` without the lock; it changes under it.
  std::atomic<uint32_t> regionUse{REGION_UNUSED};
  // The region, made under the lock at the first offer and then never
  // changed or unmapped in this process (so a send may use it without the
  // lock once regionMade is seen); a forked child forgets its parent's.
  std::atomic<bool> regionMade{false};
  Region region;
  // The server that accepted it (0: none yet) and that server's pidfd.
  pid_t regionServer GUARDED_BY(lock) = 0;
  int regionServerFd GUARDED_BY(lock) = -1;
  // When a send next looks whether the region's server still lives (or,
  // orphaned, whether a new one reads the queue): CLOCK_MONOTONIC ns.
  std::atomic<int64_t> nextRegionCheckNs{0};
  // The queue's generation word (mapped once, never unmapped) and its value
  // when the current connection was made: a new server counts it up, which
  // a send into the region sees at once.
  std::atomic<const uint64_t*> generationWord{nullptr};
  std::atomic<uint64_t> generation{0};
  // A send timed out waiting for room: later sends do not wait until one
  // gets through.
  std::atomic<bool> regionTimedOut{false};
};

enum NoteSwitch { SWITCH_UNKNOWN, SWITCH_ON, SWITCH_OFF };

// One thread as the server knows it.
struct ThreadNote {
  uint32_t tid = 0;
  bool registered = false;
  std::string name;
  bool fileOpen = false;
  std::string fileName;
  NoteSwitch append = SWITCH_UNKNOWN;
  NoteSwitch traceOn = SWITCH_UNKNOWN;
};

// A request written into the region that the server has not yet written out:
// it counts only once the lane's consumed position has passed `end`.
struct PendingNote {
  uint32_t lane = 0;
  uint64_t end = 0;
  uint32_t code = 0;
  uint32_t tid = 0;
  std::string text;
};

// What this process has told the server about its threads, for a server
// started anew (registrations.cpp).
struct RegistrationNotes {
  Mutex lock;
  // Registered threads in the order of registration, then the others: what
  // the server has carried out (on the queue: sent; in the region: written).
  std::vector<ThreadNote> threads GUARDED_BY(lock);
  // The region's requests not yet written by the server, in the order sent.
  std::vector<PendingNote> pending GUARDED_BY(lock);
  // The process that took them: a forked child has told nothing yet,
  // whatever its parent did, and starts afresh when it finds another pid.
  pid_t takenBy GUARDED_BY(lock) = 0;
};

// Trace lines the server did not take (undelivered_lines.cpp). Atomics only:
// counting takes no lock, and a send that finds nothing counted costs one
// load.
struct UndeliveredCount {
  std::atomic<uint64_t> count{0};
  // The first counted line's wall clock time in nanoseconds; 0 when unknown.
  std::atomic<int64_t> firstNs{0};
  // Between ServerGone and the next connection or VrnStopProcess.
  std::atomic<bool> serverLost{false};
  // One thread at a time sends a report.
  std::atomic<bool> reporting{false};
};

// The longest program name the script reader keeps.
constexpr size_t PROGRAM_NAME_MAX = 255;

// The script reader's process-wide settings (script_state.cpp).
struct ScriptSettings {
  Mutex lock;
  // The first argument given to VrnInitTest, cut to PROGRAM_NAME_MAX.
  char programName[PROGRAM_NAME_MAX + 1] GUARDED_BY(lock) = "";
  // Whether script lines are sent as trace messages; any thread switches it.
  std::atomic<bool> echo{true};
};

// The end of the process (process_end.cpp).
struct ProcessEnd {
  // VrnStopProcess waited for a server in vain: the exit does not wait again.
  std::atomic<bool> waitedInVain{false};
};

struct ClientState {
  ClientConnection connection;
  RegistrationNotes notes;
  // The registration counter, unsigned 16-bit as the API reports it (api.cpp).
  std::atomic<uint16_t> registrations{0};
  UndeliveredCount undelivered;
  ScriptSettings script;
  ProcessEnd end;
};

// The process's state. Made when the library is loaded and never destroyed:
// threads of the program may still send while the process exits.
extern ClientState& gClient;

#endif  // VRN_CLIENT_STATE_H
