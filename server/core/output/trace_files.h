// Trace files: opening (shared by name, header written once), routing lines to
// the sender's file and the global trace file, closing (footer written by the
// last user, or at once with force), and the question before a file another
// user names is opened from the window. They work on a TraceOutput
// (trace_output.h), which holds the global file and writes the lines, and on
// the entries of its registry.
//
// Sharing: one file name has at most one open handle. Names are exact texts:
// case and the form of the path matter, so a.trc and A.TRC are two files.
// A holder of a file is the open global trace file or an entry with this
// traceFileName and an open traceFile; a user is the open global trace file
// or a holder whose traceOn is set.
//
// Locking: the caller holds RegistryMutex for every operation but
// ConfirmTraceFileUse (the dispatcher from its lookup of the sender to the end
// of the request, a dialog from its lookup of the entry to its last use of it),
// so that the search for a holder, the open and the storing of the handle are
// one step. ConfirmTraceFileUse may ask the user: it takes RegistryMutex itself
// for its search and lets go of it before it asks.
//
// Closing a file writes what the batch holds for it and has it synced
// (trace_sync.h). Lines that could not be written (full disk, I/O error):
// trace lines, mark lines, header and footer copies, leave nothing of
// themselves in the file, never a torn part that the next line would be glued
// to, and writing resumes by itself with the next line that fits. Each is
// counted under its file's name with the server's other counts:
// LostTraceLines() and ReadDropCounts() in drop_counts.h.
#ifndef VRN_CORE_TRACE_FILES_H
#define VRN_CORE_TRACE_FILES_H

#include <cstdint>
#include <string>

#include "files.h"
#include "registry.h"
#include "settings.h"
#include "trace_output.h"

// The open handle for `name`: the global trace file's when `name` is the
// "TRACE NAME" setting and it is open, else that of an entry holding `name`,
// else a newly opened file (appended to with a form-feed line first, or
// rewritten) that gets the expanded header lines. 0 when it cannot be opened.
FileHandle OpenTraceFile(TraceOutput& out, const char* name, bool append)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Lets go of `handle` (named `name`). Without force the file stays open while
// the open global trace file or an entry with traceOn still uses it (the
// caller clears its own entry's traceOn first). With force, every entry naming
// the file loses traceOn. When the file is closed it gets the expanded footer
// lines, every entry (and the global trace file) holding the handle loses it,
// and it is synced and closed (SyncAndCloseTraceFile: by the sync thread when
// it runs, so the caller does not wait for the disk). A handle of 0 does
// nothing.
void CloseTraceFile(TraceOutput& out, FileHandle handle, const char* name, bool force)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// RQ_OPEN_TRACE for `entry`, and the Open of the Processes & Threads dialog
// (after ConfirmTraceFileUse): opens `name` with the entry's append flag; on
// success the entry gets the handle, traceOn and `name` as traceFileName. A
// switched-off file the entry holds under another name is let go first. False,
// with nothing changed, for an entry whose traceOn is already set and for a
// name of 256 or more bytes (it could not be matched for sharing later); false
// with traceFile 0 and the old traceFileName when the open fails.
bool OpenEntryTraceFile(TraceOutput& out, TraceEntry* entry, const char* name)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// RQ_CLOSE_TRACE, the removal of an entry and the Close of the dialog: clears
// the entry's traceOn, lets go of its file without force and clears its
// traceFile. traceFileName keeps the old name.
void CloseEntryTraceFile(TraceOutput& out, TraceEntry* entry)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The exit: closes every entry's file with a forced close (footers written; a
// forced close takes the handle from every sharer too, so each file is closed
// once).
void CloseEveryEntryTraceFile(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Routes one formatted line to the file of its receiver and, by "TRACE DUMP"
// and "TRACE UNKNOWN", to the global trace file while global tracing is on.
// `sender` is the entry FindSender gave for (pid, tid), nullptr for a sender
// that is not registered; such a thread's line goes, by "TRACE PROCESS", to
// its process's main thread ("TRACE PROC TID 1") or its ProcessEntry. A line
// for an entry whose traceOn is clear or that has no file reaches no entry
// file. Write errors tell nobody: the line is lost for that file and counted
// (drop_counts.h). The caller hands the line on afterwards (EmitLine).
void WriteTraceLine(TraceOutput& out, const ServerSettings& settings, const TraceEntry* sender,
                    uint32_t pid, uint32_t tid, const std::string& line)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Every holder of `handle` (entries and the global trace file) loses it, and
// the file is closed without its footer (the exit's close of the global trace
// file). A handle of 0 does nothing.
void AbandonTraceFile(TraceOutput& out, FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Before `name` is opened for `entry` from the window: when the "TRACE NAME"
// setting or another entry's traceFileName names the same file, asks the user
// (OK / Cancel). True to go on; true at once when nobody else names it.
// `entry` is only compared with the registry's entries, never read.
bool ConfirmTraceFileUse(TraceOutput& out, const TraceEntry* entry, const char* name)
    LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_TRACE_FILES_H
