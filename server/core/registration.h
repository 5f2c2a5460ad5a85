// The operations that change the registry for clients and for the system:
// registering a sender, removing a thread, stopping a process, recording and
// ending the child sessions the server starts, and starting sessions.
//
// Every change is announced as an ordinary trace line (formatted, written to
// the trace files, posted to the view). The operations use the request they
// are given as scratch: they put message texts into its `text` and may set its
// `tid` to 0 for a line about the whole process.
//
// Locking: all but StartSession take RegistryMutex for their whole run (it is
// recursive, so callers may hold it). StartSession takes it only around the
// check of the session table and the recording of the new session.
//
// Settings: the forms with a `settings` argument use that snapshot for every
// decision of the one request; the others take CurrentSettings() once.
#ifndef VRN_CORE_REGISTRATION_H
#define VRN_CORE_REGISTRATION_H

#include <stdint.h>

#include "registry.h"
#include "vrn_protocol.h"

struct ServerSettings;

// RQ_REGISTER: registers the sender under the name in request->text.
void RegisterSender(uint32_t pid, TraceRequest* request);
void RegisterSender(uint32_t pid, TraceRequest* request, const ServerSettings& settings);

// RQ_DEREGISTER in per-thread mode: removes the ThreadEntry (pid, request->tid)
// and lets go of its trace file. The ProcessEntry stays.
void RemoveThread(uint32_t pid, TraceRequest* request);
void RemoveThread(uint32_t pid, TraceRequest* request, const ServerSettings& settings);

// RQ_STOP_PROCESS, the kill of the Processes & Threads dialog, and the end of a
// child session: removes every entry of process `pid`, letting go of their
// trace files, and ends the process's session record.
void StopProcess(uint32_t pid, TraceRequest* request);
void StopProcess(uint32_t pid, TraceRequest* request, const ServerSettings& settings);

// Records a started child session. A full table posts the overflow notice
// 11407; a session id already recorded does nothing.
void RecordSession(uint32_t sessionId, uint32_t pid, const char* title);

// RQ_SESSION_ENDED: posts "title (PID : pid)" with `resultCode` as the session
// end notice, removes the record and stops the session's process. An unknown
// session id does nothing.
void EndSession(uint32_t sessionId, uint16_t resultCode);
void EndSession(uint32_t sessionId, uint16_t resultCode, const ServerSettings& settings);

// Starts `program` with `parameters` (split into arguments, never through a
// shell). `related` 1: a child session, recorded under `title`, whose end is
// reported; 0: an independent program, forgotten at once. False, with the
// overflow notice 11407, when the session table is full; false when the
// program cannot be started.
bool StartSession(const char* program, const char* parameters, const char* title, int related);

// Lets go of the trace file `entry` holds (caller holds RegistryMutex): the
// entry stops being a user first, so a file that nobody else uses gets its
// footer and is closed; one that others share stays open for them. The entry
// keeps its traceFileName.
void ReleaseEntryFile(TraceEntry* entry);

#endif  // VRN_CORE_REGISTRATION_H
