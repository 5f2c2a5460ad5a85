// The registry: the threads and processes that registered under a name and
// the child sessions the server started. Three tables of records, one lock,
// linear lookups. This file owns the tables and RegistryMutex.
//
// Locking: every read or write of a table, a count or a record field happens
// while holding RegistryMutex, a plain (non-recursive) mutex. The lookups and
// slot changes do not take it: their caller holds it, from the lookup to its
// last use of the index or entry found, so that an entry cannot be removed
// while it is in use. Lock order: RegistryMutex before the global trace file's
// lock (global_trace.h) and the sync bookkeeping's (trace_sync.h).
//
// Failure convention: lookups return -1 (an index) or nullptr (an entry) when
// nothing is found.
#ifndef VRN_CORE_REGISTRY_H
#define VRN_CORE_REGISTRY_H

#include <cstddef>
#include <cstdint>

#include "mutex.h"
#include "files.h"

struct ServerSettings;

constexpr int MAX_THREADS = 256;
constexpr int MAX_PROCESSES = 25;
constexpr int MAX_SESSIONS = 25;

// Size of the fixed text buffers of a record: at most 255 characters and a NUL.
// Longer texts are cut when a record is made.
constexpr std::size_t REGISTRY_TEXT_SIZE = 256;

// A registered thread (ThreadEntry) or process (ProcessEntry, tid 0). Both
// kinds have the same fields, so the trace file operations take either.
struct TraceEntry {
  uint32_t pid;
  uint32_t tid;                               // 0 in a ProcessEntry
  char name[REGISTRY_TEXT_SIZE];              // name given at registration
  char traceFileName[REGISTRY_TEXT_SIZE];     // "" until a file was opened; keeps the last name
  FileHandle traceFile;                       // open trace file, 0 when none
  bool traceOn;                               // lines go to traceFile
  bool append;                                // the next open appends instead of rewriting
  bool monitor;                               // lines are shown in the view
};
using ThreadEntry = TraceEntry;
using ProcessEntry = TraceEntry;

struct SessionEntry {
  uint32_t sessionId;
  uint32_t pid;
  char title[REGISTRY_TEXT_SIZE];
  bool unregistered;  // true until a process with this pid registers
};

// Used slots are 0 to count-1 in the order of registration; the registry owns
// the records the slots point to.
struct Registry {
  ThreadEntry* threads[MAX_THREADS];
  uint16_t threadCount;
  ProcessEntry* processes[MAX_PROCESSES];
  uint16_t processCount;
  SessionEntry* sessions[MAX_SESSIONS];
  uint16_t sessionCount;
};

// Guards `registry` and every field of its records.
extern Mutex RegistryMutex;
// The server's registry, empty at start-up.
extern Registry registry GUARDED_BY(RegistryMutex);

// Lookups; the caller holds RegistryMutex.
// First ThreadEntry with this pid and tid; with tid 0 the first of the process,
// whatever its tid. -1 when none.
int FindThread(uint32_t pid, uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The ProcessEntry of pid, or -1.
int FindProcess(uint32_t pid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The SessionEntry with this session id, or -1.
int FindSession(uint32_t sessionId) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The first SessionEntry of pid, its session id stored in *sessionId (when not
// null); -1 when none, *sessionId then untouched.
int FindSessionByPid(uint32_t pid, uint32_t* sessionId) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The one lookup of a request's sender, by the "FILE MODE" of `settings`: in
// per-process mode, and for thread id 0 in either mode (a line about the whole
// process), the ProcessEntry of pid; otherwise the ThreadEntry of (pid, tid).
// nullptr when the sender is not registered. The dispatcher, the formatter and
// the trace files all use the entry found here. The caller holds RegistryMutex
// for as long as it uses the entry.
TraceEntry* FindSender(const ServerSettings& settings, uint32_t pid, uint32_t tid)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Whether any thread or process is registered. Takes RegistryMutex itself;
// the answer may be out of date as soon as it is returned.
bool AnyRegistered() LOCKS_EXCLUDED(RegistryMutex);

// Records. New* allocate a record with its texts cut to 255 characters and the
// other fields zero / false (traceFile 0, traceOn false); nullptr when out of
// memory. Free* release a record (nullptr is fine); they do not close files.
TraceEntry* NewTraceEntry(uint32_t pid, uint32_t tid, const char* name);
SessionEntry* NewSessionEntry(uint32_t sessionId, uint32_t pid, const char* title);
void FreeTraceEntry(TraceEntry* entry);
void FreeSessionEntry(SessionEntry* entry);

// Slot changes; the caller holds RegistryMutex.
// Append* put the record in slot count and return its index; -1 when the table
// is full (the record then still belongs to the caller).
int AppendThread(ThreadEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
int AppendProcess(ProcessEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
int AppendSession(SessionEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// Remove*At take the record out of its slot, move every later record down one
// slot and return the record, which then belongs to the caller (free it with
// Free*). nullptr for an index outside 0..count-1.
ThreadEntry* RemoveThreadAt(int index) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
ProcessEntry* RemoveProcessAt(int index) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
SessionEntry* RemoveSessionAt(int index) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Copies `text` into a record buffer of REGISTRY_TEXT_SIZE bytes, cut to 255
// characters (never in the middle of a UTF-8 sequence).
void CopyRegistryText(char* buffer, const char* text);

// Shutdown: closes every entry's trace file with a forced close (footers
// written), frees all records and leaves the tables empty. Takes
// RegistryMutex itself.
void FreeRegistry() LOCKS_EXCLUDED(RegistryMutex);

#endif  // VRN_CORE_REGISTRY_H
