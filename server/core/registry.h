// The registry: the threads and processes that registered under a name and
// the child sessions the server started. Three tables of records, one
// recursive lock, linear lookups.
//
// Locking: every read or write of a table, a count or a record field happens
// while holding RegistryMutex. The lookups take it themselves (recursively, so
// they may be called with it held). An entry index is meaningful only while the
// caller holds the mutex from the lookup to its last use of the index.
//
// Failure convention: lookups return -1 when nothing is found.
#ifndef VRN_CORE_REGISTRY_H
#define VRN_CORE_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "files.h"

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

// The server's registry, empty at start-up.
extern Registry registry;
// Guards `registry`; the holder may take it again (each lock matched by one unlock).
extern std::recursive_mutex RegistryMutex;

// Lookups; each takes RegistryMutex itself.
// First ThreadEntry with this pid and tid; with tid 0 the first of the process,
// whatever its tid. -1 when none.
int FindThread(uint32_t pid, uint32_t tid);
// The ProcessEntry of pid, or -1.
int FindProcess(uint32_t pid);
// The SessionEntry with this session id, or -1.
int FindSession(uint32_t sessionId);
// The first SessionEntry of pid, its session id stored in *sessionId (when not
// null); -1 when none, *sessionId then untouched.
int FindSessionByPid(uint32_t pid, uint32_t* sessionId);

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
int AppendThread(ThreadEntry* entry);
int AppendProcess(ProcessEntry* entry);
int AppendSession(SessionEntry* entry);
// Remove*At take the record out of its slot, move every later record down one
// slot and return the record, which then belongs to the caller (free it with
// Free*). nullptr for an index outside 0..count-1.
ThreadEntry* RemoveThreadAt(int index);
ProcessEntry* RemoveProcessAt(int index);
SessionEntry* RemoveSessionAt(int index);

// Copies `text` into a record buffer of REGISTRY_TEXT_SIZE bytes, cut to 255
// characters (never in the middle of a UTF-8 sequence).
void CopyRegistryText(char* buffer, const char* text);

// Shutdown: closes every entry's trace file with a forced close (footers
// written), frees all records and leaves the tables empty. Takes
// RegistryMutex itself.
void FreeRegistry();

#endif  // VRN_CORE_REGISTRY_H
