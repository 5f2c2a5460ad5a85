// The operations that change the registry for clients and for the system:
// registering a sender, removing a thread, stopping a process, recording and
// ending the child sessions the server starts, and starting sessions.
//
// Every change is announced as an ordinary trace line (formatted, written to
// the trace files, handed on as a Registry record to the view and the other
// consumers, trace_output.h). `origin` says which output the lines go to and
// which request they come from. The operations use the request they are given
// as scratch: they put message texts into its `text` and may set its `tid` to
// 0 for a line about the whole process.
//
// Locking: each operation takes RegistryMutex itself for its whole run (a
// FileHold, trace_files.h: the files it closes get their footers once it has
// let go of the lock), so the caller must not hold it. StartSession holds it
// from the check of the session table to the record of the new session, so
// that the end of a program that finishes at once is handled only after it
// was recorded.
//
// Processes: each registered process is named by its pid and its start time
// (TraceEntry::startTime) and watched while it has entries
// (process_watch.h); one that ends without RQ_STOP_PROCESS gives its entries
// back (ProcessEnded), and a later process given the same pid never inherits
// them.
//
// Settings: `settings` is the caller's snapshot (the dispatcher's for the
// request, a dialog's CurrentSettings()); every decision of the one operation
// uses it.
#ifndef VRN_CORE_REGISTRATION_H
#define VRN_CORE_REGISTRATION_H

#include <stdint.h>

#include "registry.h"
#include "trace_output.h"
#include "vrn_protocol.h"

struct ServerSettings;

// RQ_REGISTER: registers the sender under the name in request->text. The
// first registration of a child session's process clears the session's
// `unregistered` and refreshes the sessions' dialog. Entries of an earlier
// process with the same pid (another start time) are given back first, as
// ProcessEnded does. The mode ("FILE MODE") is the one in force when the
// lock is taken, should it differ from `settings`'.
void RegisterSender(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                    const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

// RQ_DEREGISTER in per-thread mode: removes the ThreadEntry (pid, request->tid)
// and lets go of its trace file. The ProcessEntry stays.
void RemoveThread(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                  const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

// RQ_STOP_PROCESS, the kill of the Processes & Threads dialog, and the end of a
// child session: removes every entry of process `pid`, letting go of their
// trace files, and ends the process's session record.
void StopProcess(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                 const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

// RQ_PROCESS_ENDED (process_end_notice.h): process `pid`, which started at
// `startTime`, has ended and everything it sent has been handled. Unless it
// stopped already, its entries belong to a later process of that pid, it
// still runs, or it is one of the server's sessions (whose end notice does
// this with the real result code): "Process %d ended without deregistering"
// (text 11450) as a line about the whole process (its file, the view, by
// "TRACE DUMP" the global file), then what StopProcess does.
void ProcessEnded(const LineOrigin& origin, uint32_t pid, uint64_t startTime,
                  const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

enum class KillResult {
  KILLED,          // killed, announced and stopped
  NOT_REGISTERED,  // nothing done: `pid` is not registered
  NOT_THE_SAME     // nothing done: the registered process has ended, or its
                   // pid belongs to another process now
};
// The Kill of the Processes & Threads dialog, in one hold of RegistryMutex:
// when process `pid` is still registered and is still the process that
// registered (its start time), sends it SIGKILL through a pidfd (that
// process alone, not its descendants), announces "Killing NAME (PID:pid)" as
// a line about the whole process (its file, a Kill record, and by "TRACE
// DUMP" the global trace file) and stops it as StopProcess does, so the line
// comes before the removal notices.
KillResult KillRegisteredProcess(TraceOutput& out, uint32_t pid, const ServerSettings& settings)
    LOCKS_EXCLUDED(RegistryMutex);

// Records a started child session. A full table posts the overflow notice
// 11407; a session id already recorded does nothing.
void RecordSession(Registry& registry, uint32_t sessionId, uint32_t pid, const char* title)
    LOCKS_EXCLUDED(RegistryMutex);

// RQ_SESSION_ENDED: posts "title (PID : pid)" with `resultCode` as the session
// end notice (and hands it on as a Session record, which no file gets),
// removes the record and stops the session's process. An unknown session id
// does nothing.
void EndSession(const LineOrigin& origin, uint32_t sessionId, uint16_t resultCode,
                const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

// Starts `program` with `parameters` (split into arguments, never through a
// shell). `related` 1: a child session, recorded under `title`, whose end is
// reported; 0: an independent program, forgotten at once. False, with the
// overflow notice 11407, when the session table is full; false when the
// program cannot be started. `error`, when given, says why: 0 when started,
// SESSION_TABLE_FULL, else the errno value of the failed start.
constexpr int SESSION_TABLE_FULL = -1;
bool StartSession(Registry& registry, const char* program, const char* parameters,
                  const char* title, int related, int* error = nullptr)
    LOCKS_EXCLUDED(RegistryMutex);

// The exit: closes every entry's trace file with a forced close (footers
// written), frees all records and leaves the tables empty. Takes
// RegistryMutex itself.
void FreeRegistry(TraceOutput& out) LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_REGISTRATION_H
