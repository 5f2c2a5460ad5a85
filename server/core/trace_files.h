// Trace files: opening (shared by name, header written once), routing lines to
// the sender's file and the global trace file, closing (footer written by the
// last user, or at once with force), and the question before a file another
// user names is opened from the window.
//
// Sharing: one file name has at most one open handle. Names are exact texts:
// case and the form of the path matter, so a.trc and A.TRC are two files.
// A holder of a file is the open global trace file or an entry with this
// traceFileName and an open traceFile; a user is the open global trace file
// or a holder whose traceOn is set.
//
// Locking: callers do not hold RegistryMutex when they call OpenTraceFile,
// CloseTraceFile or ConfirmTraceFileUse (it is recursive, so the dispatcher's
// own hold is allowed); the functions take it for their registry work.
//
// Durability: every line is a single write(2) that has reached the kernel
// before the call that writes it returns; nothing is buffered in user space,
// so a crash of the server loses no written line. Lines are not synced one by
// one: SyncTraceFiles() forces to disk every trace file written since the last
// sync, and closing a file syncs it. The dispatcher syncs before it waits for
// the next request and, under continuous load, whenever TraceSyncDue() says so
// (at least every TRACE_SYNC_LINES lines and every TRACE_SYNC_MS milliseconds).
#ifndef VRN_CORE_TRACE_FILES_H
#define VRN_CORE_TRACE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "registry.h"
#include "settings.h"

constexpr unsigned TRACE_SYNC_LINES = 256;
constexpr unsigned TRACE_SYNC_MS = 20;

// The open handle for `name`: the global trace file's when `name` is the
// "TRACE NAME" setting and it is open, else that of an entry holding `name`,
// else a newly opened file (appended to with a form-feed line first, or
// rewritten) that gets the expanded header lines. 0 when it cannot be opened.
FileHandle OpenTraceFile(const char* name, bool append);

// Lets go of `handle` (named `name`). Without force the file stays open while
// the open global trace file or an entry with traceOn still uses it (the
// caller clears its own entry's traceOn first). With force, every entry naming
// the file loses traceOn. When the file is closed it gets the expanded footer
// lines, is synced and closed, and every entry (and the global trace file)
// holding the handle loses it. A handle of 0 does nothing.
void CloseTraceFile(FileHandle handle, const char* name, bool force);

// Routes one formatted line of process `pid`, thread `tid` (0 for a line about
// the whole process) to the sender's trace file and, by "TRACE DUMP" and
// "TRACE UNKNOWN", to the global trace file while globalTraceOn is set. Write
// errors tell nobody: the line is lost for that file and counted (see
// LostTraceLines).
void WriteTraceLine(uint32_t pid, uint32_t tid, const std::string& line);
// The same with the caller's settings snapshot for the request.
void WriteTraceLine(uint32_t pid, uint32_t tid, const std::string& line,
                    const ServerSettings& settings);

// Writes one line to the global trace file while globalTraceOn is set and the
// file is open (the dispatcher's source-change mark lines). Safe against a
// concurrent close of the global trace file.
void WriteGlobalTraceLine(const char* line);

// Before `name` is opened for `entry` from the window: when the "TRACE NAME"
// setting or another entry's traceFileName names the same file, asks the user
// (OK / Cancel). True to go on; true at once when nobody else names it.
bool ConfirmTraceFileUse(const TraceEntry* entry, const char* name);

// Lines that could not be written (full disk, I/O error): trace lines, mark
// lines, header and footer copies. Such a line leaves nothing of itself in the
// file, never a torn part that the next line would be glued to, and writing
// resumes by itself with the next line that fits. Counted per file name since
// the server started; a closed file keeps its count. Any thread.
struct LostLines {
  std::string fileName;
  uint64_t count;
};
std::vector<LostLines> LostTraceLines();
uint64_t LostTraceLinesTotal();

// Forces every trace file written since the last sync to disk.
void SyncTraceFiles();
// Lines written to trace files since the last SyncTraceFiles().
unsigned LinesSinceSync();
// True when lines are waiting and TRACE_SYNC_LINES lines or TRACE_SYNC_MS
// milliseconds have passed since the last sync.
bool TraceSyncDue();

#endif  // VRN_CORE_TRACE_FILES_H
