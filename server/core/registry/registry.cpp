#include "registry.h"

#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "trace_files.h"
#include "utf8_cut.h"

Mutex RegistryMutex;
Registry registry;

namespace {

// The caller holds RegistryMutex (it passes the table it read under it).
template <typename Entry, typename Match>
int FindFirst(Entry* const* table, uint16_t count, Match match) {
  for (int i = 0; i < count; ++i) {
    if (match(*table[i])) return i;
  }
  return -1;
}

template <typename Entry>
int AppendTo(Entry** table, uint16_t& count, int capacity, Entry* entry) {
  if (entry == nullptr || count >= capacity) return -1;
  table[count] = entry;
  return count++;
}

template <typename Entry>
Entry* RemoveFrom(Entry** table, uint16_t& count, int index) {
  if (index < 0 || index >= count) return nullptr;
  Entry* entry = table[index];
  for (int i = index; i + 1 < count; ++i) table[i] = table[i + 1];
  table[--count] = nullptr;
  return entry;
}

}  // namespace

void CopyRegistryText(char* buffer, const char* text) {
  if (text == nullptr) text = "";
  const std::size_t n = Utf8CutLength(text, std::strlen(text), REGISTRY_TEXT_SIZE - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

int FindThread(uint32_t pid, uint32_t tid) {
  return FindFirst(registry.threads, registry.threadCount, [&](const ThreadEntry& e) {
    return e.pid == pid && (tid == 0 || e.tid == tid);
  });
}

int FindProcess(uint32_t pid) {
  return FindFirst(registry.processes, registry.processCount,
                   [&](const ProcessEntry& e) { return e.pid == pid; });
}

int FindSession(uint32_t sessionId) {
  return FindFirst(registry.sessions, registry.sessionCount,
                   [&](const SessionEntry& e) { return e.sessionId == sessionId; });
}

int FindSessionByPid(uint32_t pid, uint32_t* sessionId) {
  int index = FindFirst(registry.sessions, registry.sessionCount,
                        [&](const SessionEntry& e) { return e.pid == pid; });
  if (index >= 0 && sessionId != nullptr) *sessionId = registry.sessions[index]->sessionId;
  return index;
}

TraceEntry* FindSender(const ServerSettings& settings, uint32_t pid, uint32_t tid) {
  if (settings.fileMode != 0 || tid == 0) {
    int index = FindProcess(pid);
    return index >= 0 ? registry.processes[index] : nullptr;
  }
  int index = FindThread(pid, tid);
  return index >= 0 ? registry.threads[index] : nullptr;
}

TraceEntry* NewTraceEntry(uint32_t pid, uint32_t tid, const char* name) {
  auto* entry = static_cast<TraceEntry*>(std::calloc(1, sizeof(TraceEntry)));
  if (entry == nullptr) return nullptr;
  entry->pid = pid;
  entry->tid = tid;
  CopyRegistryText(entry->name, name);
  return entry;
}

SessionEntry* NewSessionEntry(uint32_t sessionId, uint32_t pid, const char* title) {
  auto* entry = static_cast<SessionEntry*>(std::calloc(1, sizeof(SessionEntry)));
  if (entry == nullptr) return nullptr;
  entry->sessionId = sessionId;
  entry->pid = pid;
  CopyRegistryText(entry->title, title);
  return entry;
}

void FreeTraceEntry(TraceEntry* entry) { std::free(entry); }
void FreeSessionEntry(SessionEntry* entry) { std::free(entry); }

int AppendThread(ThreadEntry* entry) {
  return AppendTo(registry.threads, registry.threadCount, MAX_THREADS, entry);
}
int AppendProcess(ProcessEntry* entry) {
  return AppendTo(registry.processes, registry.processCount, MAX_PROCESSES, entry);
}
int AppendSession(SessionEntry* entry) {
  return AppendTo(registry.sessions, registry.sessionCount, MAX_SESSIONS, entry);
}

ThreadEntry* RemoveThreadAt(int index) {
  return RemoveFrom(registry.threads, registry.threadCount, index);
}
ProcessEntry* RemoveProcessAt(int index) {
  return RemoveFrom(registry.processes, registry.processCount, index);
}
SessionEntry* RemoveSessionAt(int index) {
  return RemoveFrom(registry.sessions, registry.sessionCount, index);
}

namespace {

// Closes the file of every entry of `table` that still holds one. A forced
// close takes the handle from every sharer too, so each file is closed once.
void CloseFilesOf(TraceEntry* const* table, uint16_t count)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  for (int i = 0; i < count; ++i) {
    TraceEntry& entry = *table[i];
    if (entry.traceFile == 0) continue;
    char name[REGISTRY_TEXT_SIZE];
    std::memcpy(name, entry.traceFileName, sizeof name);
    CloseTraceFile(entry.traceFile, name, true);
    entry.traceFile = 0;
    entry.traceOn = false;
  }
}

}  // namespace

void FreeRegistry() {
  MutexLock lock(&RegistryMutex);
  CloseFilesOf(registry.threads, registry.threadCount);
  CloseFilesOf(registry.processes, registry.processCount);
  while (registry.threadCount > 0) FreeTraceEntry(RemoveThreadAt(registry.threadCount - 1));
  while (registry.processCount > 0) FreeTraceEntry(RemoveProcessAt(registry.processCount - 1));
  while (registry.sessionCount > 0) FreeSessionEntry(RemoveSessionAt(registry.sessionCount - 1));
}

bool AnyRegistered() {
  MutexLock lock(&RegistryMutex);
  return registry.threadCount > 0 || registry.processCount > 0;
}
