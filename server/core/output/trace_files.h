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
// Locking: every operation but ConfirmTraceFileUse runs under a FileHold,
// the hold of RegistryMutex for the work on trace files. No file is opened,
// read or closed while RegistryMutex is held, since a header or footer may be
// slow (a FIFO waits for its writer) and the dispatcher and the window share
// the lock:
//  - an open looks for a holder under the lock; when there is none it
//    reserves the name, lets go of the lock while it opens the file and
//    copies the header, takes the lock again and ends the reservation; the
//    caller then finds its entry again (by its serial) before it stores the
//    handle. Any entry pointer found before an open is stale after it.
//  - a close decides and takes the handle from its holders under the lock;
//    the footer, the sync and the close follow when the hold lets go of the
//    lock (Unlock or the end of the hold), the name reserved until then.
// A reserved name is waited for only by another open of the same name (the
// second one needs the first one's handle); every other request, line and
// dialog goes on meanwhile. ConfirmTraceFileUse may ask the user: it takes
// RegistryMutex itself for its search and lets go of it before it asks.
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
#include <string_view>
#include <vector>

#include "files.h"
#include "registry.h"
#include "settings.h"
#include "trace_output.h"

// The hold of RegistryMutex under which the trace files are opened and
// closed (see above). Unlock lets go of the lock and carries out the closes
// decided under it; Lock takes it again. The end of the hold is an Unlock.
class SCOPED_LOCKABLE FileHold {
 public:
  explicit FileHold(TraceOutput& output) EXCLUSIVE_LOCK_FUNCTION(RegistryMutex);
  ~FileHold() UNLOCK_FUNCTION();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  // For the operations of this file, in the middle of one: they touch no
  // guarded state while the lock is let go. Not annotated, as the analysis
  // cannot follow a lock let go and taken again inside a function that
  // requires it.
  void Unlock();
  void Lock();

  TraceOutput& out;

  // A file to close once the lock is let go.
  struct Closing {
    FileHandle handle;
    std::string name;    // as it was opened: $F of the footer, the reservation
    std::string footer;  // the footer file to copy; "" for none
  };
  std::vector<Closing> closing;  // this hold's thread only
  bool held = true;
};

// The open handle for `name`: the global trace file's when it is open under
// `name`, else that of an entry holding `name`, else a newly opened file
// (appended to with a form-feed line first, or rewritten) that gets the
// expanded header lines, opened with the lock let go meanwhile (see above).
// *opened (when given) says whether it was opened here: a caller that cannot
// store the handle then closes it. 0 when the file cannot be opened.
FileHandle OpenTraceFile(FileHold& hold, const char* name, bool append, bool* opened = nullptr)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Lets go of `handle` (opened as `name`). Without force the file stays open
// while the open global trace file or an entry with traceOn still uses it
// (the caller clears its own entry's traceOn first). With force, every entry
// naming the file loses traceOn. When the file is to be closed, every entry
// (and the global trace file) holding the handle loses it at once; it gets
// the expanded footer lines and is synced and closed (SyncAndCloseTraceFile:
// by the sync thread when it runs) once the hold lets go of the lock. A
// handle of 0 does nothing.
void CloseTraceFile(FileHold& hold, FileHandle handle, const char* name, bool force)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// RQ_OPEN_TRACE for `entry`, and the Open of the Processes & Threads dialog
// (after ConfirmTraceFileUse): opens `name` with the entry's append flag; on
// success the entry gets the handle, traceOn and `name` as traceFileName. A
// switched-off file the entry holds under another name is let go first.
// False, with nothing changed, for an entry whose traceOn is already set and
// for a name of 256 or more bytes (it could not be matched for sharing
// later); false with traceFile 0 and the old traceFileName when the open
// fails; false when the entry left, or got a file by another way, while the
// file was opened (the file is let go again). `entry` is stale afterwards.
bool OpenEntryTraceFile(FileHold& hold, TraceEntry* entry, const char* name)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// RQ_CLOSE_TRACE, the removal of an entry and the Close of the dialog: clears
// the entry's traceOn, lets go of its file without force and clears its
// traceFile. traceFileName keeps the old name.
void CloseEntryTraceFile(FileHold& hold, TraceEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The exit: closes every entry's file with a forced close (footers written; a
// forced close takes the handle from every sharer too, so each file is closed
// once).
void CloseEveryEntryTraceFile(FileHold& hold) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Routes one formatted line to the file of its receiver and, by "TRACE DUMP"
// and "TRACE UNKNOWN", to the global trace file while global tracing is on.
// `sender` is the entry FindSender gave for (pid, tid), nullptr for a sender
// that is not registered; such a thread's line goes, by "TRACE PROCESS", to
// its process's main thread ("TRACE PROC TID 1") or its ProcessEntry. A line
// for an entry whose traceOn is clear or that has no file reaches no entry
// file. Write errors tell nobody: the line is lost for that file and counted
// (drop_counts.h). The caller hands the line on afterwards (EmitLine), with
// LINE_GLOBAL when `global` says so.
struct TraceLineRoute {
  bool global;  // "TRACE DUMP" or "TRACE UNKNOWN" select it for the global file, open or not
  bool filed;   // it went to a file: the receiver's, or the open global file
};
TraceLineRoute WriteTraceLine(TraceOutput& out, const ServerSettings& settings,
                              const TraceEntry* sender, uint32_t pid, uint32_t tid,
                              std::string_view line) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Every holder of `handle` (entries and the global trace file) loses it, and
// the file is closed without its footer when the hold lets go (the exit's
// close of the global trace file). A handle of 0 does nothing.
void AbandonTraceFile(FileHold& hold, FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Before `name` is opened for `entry` from the window: when the global trace
// file names the same file (the name it is open under, or the "TRACE NAME"
// setting it opens next) or another entry's traceFileName does, asks the user
// (OK / Cancel). True to go on; true at once when nobody else names it.
// `entry` is only compared with the registry's entries, never read.
bool ConfirmTraceFileUse(TraceOutput& out, const TraceEntry* entry, const char* name)
    LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_TRACE_FILES_H
