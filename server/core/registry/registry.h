// The registry: the threads and processes that registered under a name and
// the child sessions the server started. Three tables of records, one lock,
// linear lookups. The server has one (ServerRegistry()); a test may make its
// own.
//
// Locking: RegistryMutex guards every table, count and record field, which the
// declarations below say one by one, so that clang's analysis rejects a read
// or write of any of them without the lock. It is a plain (non-recursive)
// mutex. The lookups and slot changes do not take it: their caller holds it,
// from the lookup to its last use of the index or entry found, so that an
// entry cannot be removed while it is in use. Lock order: RegistryMutex
// before every other lock of the core (README.md).
//
// RegistryMutex is one lock for the process, beside the records it guards
// rather than inside Registry: a record's fields name their lock, and a record
// does not know its registry, so the lock they name is this one. A test's own
// Registry is guarded by it too.
//
// Failure convention: lookups return -1 (an index) or nullptr (an entry) when
// nothing is found.
#ifndef VRN_CORE_REGISTRY_H
#define VRN_CORE_REGISTRY_H

#include <cstddef>
#include <cstdint>

#include "files.h"
#include "mutex.h"

struct ServerSettings;

constexpr int MAX_THREADS = 256;
constexpr int MAX_PROCESSES = 25;
constexpr int MAX_SESSIONS = 25;

// Size of the fixed text buffers of a record: at most 255 characters and a NUL.
// Longer texts are cut when a record is made.
constexpr std::size_t REGISTRY_TEXT_SIZE = 256;

// Guards every Registry and every field of its records.
extern Mutex RegistryMutex;

// A registered thread (ThreadEntry) or process (ProcessEntry, tid 0). Both
// kinds have the same fields, so the trace file operations take either.
struct TraceEntry {
  // The entry's identity: never given to another entry while the server
  // runs, so that one found again after RegistryMutex was let go is known to
  // be the same (a pid and tid may have registered anew meanwhile).
  uint64_t serial GUARDED_BY(RegistryMutex);
  uint32_t pid GUARDED_BY(RegistryMutex);
  uint32_t tid GUARDED_BY(RegistryMutex);  // 0 in a ProcessEntry
  // When the registered process started (clock ticks after boot,
  // process_list.h); 0 when unknown. With the pid it names the process, so
  // that a later process given the same pid is not taken for it.
  uint64_t startTime GUARDED_BY(RegistryMutex);
  // The name given at registration.
  char name[REGISTRY_TEXT_SIZE] GUARDED_BY(RegistryMutex);
  // "" until a file was opened; keeps the last name.
  char traceFileName[REGISTRY_TEXT_SIZE] GUARDED_BY(RegistryMutex);
  FileHandle traceFile GUARDED_BY(RegistryMutex);  // open trace file, 0 when none
  bool traceOn GUARDED_BY(RegistryMutex);          // lines go to traceFile
  bool append GUARDED_BY(RegistryMutex);           // the next open appends instead of rewriting
  bool monitor GUARDED_BY(RegistryMutex);          // lines are shown in the view
};
using ThreadEntry = TraceEntry;
using ProcessEntry = TraceEntry;

struct SessionEntry {
  uint32_t sessionId GUARDED_BY(RegistryMutex);
  uint32_t pid GUARDED_BY(RegistryMutex);
  char title[REGISTRY_TEXT_SIZE] GUARDED_BY(RegistryMutex);
  bool unregistered GUARDED_BY(RegistryMutex);  // true until a process with this pid registers
};

// Used slots are 0 to count-1 in the order of registration; the registry owns
// the records the slots point to, and frees them with ClearRegistry.
struct Registry {
  ThreadEntry* threads[MAX_THREADS] GUARDED_BY(RegistryMutex) = {};
  uint16_t threadCount GUARDED_BY(RegistryMutex) = 0;
  ProcessEntry* processes[MAX_PROCESSES] GUARDED_BY(RegistryMutex) = {};
  uint16_t processCount GUARDED_BY(RegistryMutex) = 0;
  SessionEntry* sessions[MAX_SESSIONS] GUARDED_BY(RegistryMutex) = {};
  uint16_t sessionCount GUARDED_BY(RegistryMutex) = 0;
};

// The server's registry, empty at start-up, living until the process ends.
Registry& ServerRegistry();

// Lookups; the caller holds RegistryMutex.
// First ThreadEntry with this pid and tid; with tid 0 the first of the process,
// whatever its tid. -1 when none.
int FindThread(const Registry& registry, uint32_t pid, uint32_t tid)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The ProcessEntry of pid, or -1.
int FindProcess(const Registry& registry, uint32_t pid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The SessionEntry with this session id, or -1.
int FindSession(const Registry& registry, uint32_t sessionId)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// The first SessionEntry of pid, its session id stored in *sessionId (when not
// null); -1 when none, *sessionId then untouched.
int FindSessionByPid(const Registry& registry, uint32_t pid, uint32_t* sessionId)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The one lookup of a request's sender, by the "FILE MODE" of `settings`: in
// per-process mode, and for thread id 0 in either mode (a line about the whole
// process), the ProcessEntry of pid; otherwise the ThreadEntry of (pid, tid).
// nullptr when the sender is not registered. The dispatcher, the formatter and
// the trace files all use the entry found here. The caller holds RegistryMutex
// for as long as it uses the entry.
TraceEntry* FindSender(Registry& registry, const ServerSettings& settings, uint32_t pid,
                       uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The entry with this serial, thread table first; nullptr when it is gone.
TraceEntry* FindEntryBySerial(Registry& registry, uint64_t serial)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Whether process `pid` has any entry (a ThreadEntry or its ProcessEntry).
bool HasEntries(const Registry& registry, uint32_t pid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Whether any thread or process is registered. Takes RegistryMutex itself;
// the answer may be out of date as soon as it is returned.
bool AnyRegistered(const Registry& registry) LOCKS_EXCLUDED(RegistryMutex);

// Records. New* allocate a record with its texts cut to 255 characters, a
// new serial, and the other fields zero / false (traceFile 0, traceOn false);
// nullptr when out of memory. A new record is the caller's alone until it is appended, so it may
// be filled in without the lock. Free* release a record (nullptr is fine);
// they do not close files.
TraceEntry* NewTraceEntry(uint32_t pid, uint32_t tid, const char* name);
SessionEntry* NewSessionEntry(uint32_t sessionId, uint32_t pid, const char* title);
void FreeTraceEntry(TraceEntry* entry);
void FreeSessionEntry(SessionEntry* entry);

// Slot changes; the caller holds RegistryMutex.
// Append* put the record in slot count and return its index; -1 when the table
// is full (the record then still belongs to the caller).
int AppendThread(Registry& registry, ThreadEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
int AppendProcess(Registry& registry, ProcessEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
int AppendSession(Registry& registry, SessionEntry* entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
// Remove*At take the record out of its slot, move every later record down one
// slot and return the record, which then belongs to the caller (free it with
// Free*). nullptr for an index outside 0..count-1.
ThreadEntry* RemoveThreadAt(Registry& registry, int index) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
ProcessEntry* RemoveProcessAt(Registry& registry, int index)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);
SessionEntry* RemoveSessionAt(Registry& registry, int index)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Frees every record and leaves the tables empty. Open trace files are not
// closed here: the exit closes them first (FreeRegistry, registration.h).
void ClearRegistry(Registry& registry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// Copies `text` into a record buffer of REGISTRY_TEXT_SIZE bytes, cut to 255
// characters (never in the middle of a UTF-8 sequence).
void CopyRegistryText(char* buffer, const char* text);

#endif  // VRN_CORE_REGISTRY_H
