// The server's registry as the window's dialogs see and change it: copies of
// the entries and sessions for their lists, and the changes that the
// Processes & Threads dialog makes to one entry. They work on the server's
// own records, ServerRegistry() and ServerOutput().
//
// Identity: an entry is named by its key (table, pid, tid), a session by its
// session id, never by a slot index: an index moves whenever an earlier
// record leaves, which can happen while a dialog waits for the user. Every
// function looks the record up again and does nothing (returns false) when
// it is gone.
//
// Locking: each function takes RegistryMutex itself, only for the copy or the
// change, so the caller must not hold it. None holds it across a message box
// or a file operation: OpenEntryTraceFileByKey asks its sharing question
// without it, and files are opened and closed as trace_files.h says.
#ifndef VRN_CORE_DIALOG_REGISTRY_H
#define VRN_CORE_DIALOG_REGISTRY_H

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

enum class EntryTable { Threads, Processes };

// A ThreadEntry (pid, tid) or a ProcessEntry (pid, tid 0); with a serial
// (as the copies give it), only that entry and not one that registered
// under the same ids after it left.
struct EntryKey {
  EntryTable table = EntryTable::Threads;
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint64_t serial = 0;  // 0: whichever entry has these ids
};

struct EntryCopy {
  EntryKey key;
  std::string name;
  std::string traceFileName;
  bool fileOpen = false;  // traceFile is not 0
  bool traceOn = false;
  bool append = false;
  bool monitor = false;
};

struct SessionCopy {
  uint32_t sessionId = 0;
  uint32_t pid = 0;
  std::string title;
  bool unregistered = false;
};

// The entries of `table` in table order.
std::vector<EntryCopy> CopyEntries(EntryTable table) LOCKS_EXCLUDED(RegistryMutex);
// The entry `key`; false when it is not registered.
bool CopyEntry(const EntryKey& key, EntryCopy* out) LOCKS_EXCLUDED(RegistryMutex);

// The check boxes of the dialog: one flag of the entry set to `on`.
enum class EntrySwitch { TraceOn, Append, Monitor };
bool SetEntrySwitch(const EntryKey& key, EntrySwitch which, bool on) LOCKS_EXCLUDED(RegistryMutex);

// Open: the entry's traceFileName, after ConfirmTraceFileUse, with the
// entry's append flag. True when the entry then holds the file with traceOn
// set. False, with nothing opened, when the entry is gone, has a file open
// (also one a client opened while the question was up) or has no name, when
// the user declines to share the file, or when it cannot be opened (traceOn
// then stays as it was).
bool OpenEntryTraceFileByKey(const EntryKey& key) LOCKS_EXCLUDED(RegistryMutex);

// Close: clears traceOn and lets go of the entry's file (the footer is
// written by the file's last user). False when the entry is gone.
bool CloseEntryTraceFileByKey(const EntryKey& key) LOCKS_EXCLUDED(RegistryMutex);

// Choose...: `name` becomes the entry's traceFileName and traceOn is set; no
// file is opened. False, with nothing changed, when the entry is gone, holds
// an open file by now (a name that is not the open file's would break the
// sharing by name), or `name` does not fit the field.
bool ChooseEntryTraceFile(const EntryKey& key, const char* name) LOCKS_EXCLUDED(RegistryMutex);

// The Tracing page's "by process" / "by thread": "FILE MODE" := `fileMode`,
// in one hold of RegistryMutex with the check that nothing is registered
// (a registration takes the mode under the same lock, registration.h). False,
// with nothing changed, while a thread or process is registered: its entries
// would be of a kind the new mode does not look at.
bool SwitchFileMode(uint32_t fileMode) LOCKS_EXCLUDED(RegistryMutex);

// The sessions in table order; one session; the number of sessions.
std::vector<SessionCopy> CopySessions() LOCKS_EXCLUDED(RegistryMutex);
bool CopySession(uint32_t sessionId, SessionCopy* out) LOCKS_EXCLUDED(RegistryMutex);
int SessionCount() LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_DIALOG_REGISTRY_H
