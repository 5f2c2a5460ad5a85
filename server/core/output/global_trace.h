// The global trace file's switches ("TRACE NAME"): the file that collects the
// lines of every sender ("TRACE DUMP") or of the unregistered ones ("TRACE
// UNKNOWN"). Its state, globalTraceFile and globalTraceOn, is the
// TraceOutput's (trace_output.h); every change goes through the operations
// below, whoever asks for it (the window's commands 11202 and 11203, the
// clients' RQ_DUMP_ON_OFF and RQ_DUMP_CLOSE, which the dispatcher carries out
// itself in queue order, and the exit), and is announced to the window with
// postGlobalTraceChanged, which only shows it.
//
// Locking: each operation takes RegistryMutex (a FileHold: the file is
// opened and closed with the lock let go, trace_files.h), then
// globalTraceMutex, itself; the caller holds neither.
//
// Name: the file is opened under "TRACE NAME" as it is at that moment and
// keeps that name until it is closed (GlobalTraceFileName): a change of the
// setting meanwhile applies from the next open.
#ifndef VRN_CORE_GLOBAL_TRACE_H
#define VRN_CORE_GLOBAL_TRACE_H

#include "trace_output.h"

// RQ_DUMP_ON_OFF: `on` switches global tracing on, opening the file with the
// "TRACE APPEND" setting when it is closed (the header is written when the
// file is new); off leaves the file open. Asking for the state it already has
// changes nothing, so two requests for on leave it on. When the file cannot be
// opened nothing changes and nothing is said.
void SetGlobalTrace(TraceOutput& out, bool on) LOCKS_EXCLUDED(RegistryMutex, out.globalTraceMutex);

// Command 11202: switches global tracing over, as SetGlobalTrace does.
void SwitchGlobalTrace(TraceOutput& out) LOCKS_EXCLUDED(RegistryMutex, out.globalTraceMutex);

// Command 11203 and RQ_DUMP_CLOSE: switches global tracing off and closes the
// file with force (footer written; every entry that shared it, or names the
// name it was opened under, loses it and its tracing). Announced also when
// nothing was open, so the title is reset.
void CloseGlobalTrace(TraceOutput& out) LOCKS_EXCLUDED(RegistryMutex, out.globalTraceMutex);

// The exit: while global tracing is on, the file is closed without its footer
// and every entry that shared it loses it. Otherwise nothing happens.
void CloseGlobalTraceForExit(TraceOutput& out) LOCKS_EXCLUDED(RegistryMutex, out.globalTraceMutex);

#endif  // VRN_CORE_GLOBAL_TRACE_H
