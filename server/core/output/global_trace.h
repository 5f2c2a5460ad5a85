// The global trace file ("TRACE NAME"): the file that collects the lines of
// every sender ("TRACE DUMP") or of the unregistered ones ("TRACE UNKNOWN").
// This file owns its state, globalTraceFile and globalTraceOn; every change
// goes through the operations below, whoever asks for it (the window's
// commands 11202 and 11203, the clients' RQ_DUMP_ON_OFF and RQ_DUMP_CLOSE,
// which the dispatcher carries out itself in queue order, and the exit), and
// is announced to the window with postGlobalTraceChanged, which only shows it.
//
// Locking: globalTraceMutex guards the state. A line is written under it, and
// a close takes the handle away under it before the file is closed, so that no
// line goes through a handle after its close began. The operations that
// change the state also hold RegistryMutex, taken first, because opening and
// closing the file share it with the registry's entries; so the state does not
// change while a caller holds RegistryMutex. Lock order: RegistryMutex, then
// globalTraceMutex.
#ifndef VRN_CORE_GLOBAL_TRACE_H
#define VRN_CORE_GLOBAL_TRACE_H

#include "mutex.h"
#include "files.h"
#include "registry.h"

extern Mutex globalTraceMutex;

struct GlobalTraceState {
  FileHandle globalTraceFile;  // open handle, 0 when the file is closed
  bool globalTraceOn;          // lines are written to it; off with the file open is normal
};

// The state now (the title and check mark of the window).
GlobalTraceState GetGlobalTrace() LOCKS_EXCLUDED(globalTraceMutex);

// RQ_DUMP_ON_OFF: `on` switches global tracing on, opening the file with the
// "TRACE APPEND" setting when it is closed (the header is written when the
// file is new); off leaves the file open. Asking for the state it already has
// changes nothing, so two requests for on leave it on. When the file cannot be
// opened nothing changes and nothing is said.
void SetGlobalTrace(bool on) LOCKS_EXCLUDED(RegistryMutex, globalTraceMutex);

// Command 11202: switches global tracing over, as SetGlobalTrace does.
void SwitchGlobalTrace() LOCKS_EXCLUDED(RegistryMutex, globalTraceMutex);

// Command 11203 and RQ_DUMP_CLOSE: switches global tracing off and closes the
// file with force (footer written; every entry that shared it loses it and its
// tracing). Announced also when nothing was open, so the title is reset.
void CloseGlobalTrace() LOCKS_EXCLUDED(RegistryMutex, globalTraceMutex);

// The exit: while global tracing is on, the file is closed without its footer
// and every entry that shared it loses it. Otherwise nothing happens.
void CloseGlobalTraceForExit() LOCKS_EXCLUDED(RegistryMutex, globalTraceMutex);

// Writes `line` while global tracing is on and the file is open; true when it
// went to the file (a write error is not reported).
bool WriteGlobalTraceLine(const char* line) LOCKS_EXCLUDED(globalTraceMutex);

// For the trace files, while the caller holds RegistryMutex (so the state
// cannot change meanwhile): the open handle, 0 when closed; and the global
// file letting go of `handle` when it holds it (the file is closed by the
// caller).
FileHandle GlobalTraceHandle() EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) LOCKS_EXCLUDED(globalTraceMutex);
void GlobalTraceLetGo(FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex)
    LOCKS_EXCLUDED(globalTraceMutex);

// Tests: `hook` runs inside every global write that goes to the file, after
// the handle was taken and before the line is written, with globalTraceMutex
// held. nullptr removes it.
using GlobalWriteHook = void (*)(void* context);
void SetGlobalWriteHook(GlobalWriteHook hook, void* context);

#endif  // VRN_CORE_GLOBAL_TRACE_H
