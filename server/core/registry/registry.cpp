#include "registry.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "utf8_cut.h"

Mutex RegistryMutex;

Registry& ServerRegistry() {
  static Registry registry;
  return registry;
}

namespace {

// The caller holds RegistryMutex (it passes the table it read under it).
template <typename Entry, typename Match>
int FindFirst(Entry* const* table, uint16_t count, Match match)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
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

int FindThread(const Registry& r, uint32_t pid, uint32_t tid) {
  const auto match = [&](const ThreadEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    return e.pid == pid && (tid == 0 || e.tid == tid);
  };
  return FindFirst(r.threads, r.threadCount, match);
}

int FindProcess(const Registry& r, uint32_t pid) {
  const auto match = [&](const ProcessEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    return e.pid == pid;
  };
  return FindFirst(r.processes, r.processCount, match);
}

int FindSession(const Registry& r, uint32_t sessionId) {
  const auto match = [&](const SessionEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    return e.sessionId == sessionId;
  };
  return FindFirst(r.sessions, r.sessionCount, match);
}

int FindSessionByPid(const Registry& r, uint32_t pid, uint32_t* sessionId) {
  const auto match = [&](const SessionEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    return e.pid == pid;
  };
  int index = FindFirst(r.sessions, r.sessionCount, match);
  if (index >= 0 && sessionId != nullptr) *sessionId = r.sessions[index]->sessionId;
  return index;
}

TraceEntry* FindSender(Registry& r, const ServerSettings& settings, uint32_t pid, uint32_t tid) {
  if (settings.fileMode != 0 || tid == 0) {
    int index = FindProcess(r, pid);
    return index >= 0 ? r.processes[index] : nullptr;
  }
  int index = FindThread(r, pid, tid);
  return index >= 0 ? r.threads[index] : nullptr;
}

TraceEntry* FindEntryBySerial(Registry& r, uint64_t serial) {
  for (int i = 0; i < r.threadCount; ++i)
    if (r.threads[i]->serial == serial) return r.threads[i];
  for (int i = 0; i < r.processCount; ++i)
    if (r.processes[i]->serial == serial) return r.processes[i];
  return nullptr;
}

bool HasEntries(const Registry& r, uint32_t pid) {
  return FindThread(r, pid, 0) != -1 || FindProcess(r, pid) != -1;
}

// A new record is not shared until it is appended.
TraceEntry* NewTraceEntry(uint32_t pid, uint32_t tid, const char* name) NO_THREAD_SAFETY_ANALYSIS {
  static std::atomic<uint64_t> lastSerial{0};
  auto* entry = static_cast<TraceEntry*>(std::calloc(1, sizeof(TraceEntry)));
  if (entry == nullptr) return nullptr;
  entry->serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  entry->pid = pid;
  entry->tid = tid;
  CopyRegistryText(entry->name, name);
  return entry;
}

SessionEntry* NewSessionEntry(uint32_t sessionId, uint32_t pid, const char* title)
    NO_THREAD_SAFETY_ANALYSIS {
  auto* entry = static_cast<SessionEntry*>(std::calloc(1, sizeof(SessionEntry)));
  if (entry == nullptr) return nullptr;
  entry->sessionId = sessionId;
  entry->pid = pid;
  CopyRegistryText(entry->title, title);
  return entry;
}

void FreeTraceEntry(TraceEntry* entry) { std::free(entry); }
void FreeSessionEntry(SessionEntry* entry) { std::free(entry); }

int AppendThread(Registry& r, ThreadEntry* entry) {
  return AppendTo(r.threads, r.threadCount, MAX_THREADS, entry);
}
int AppendProcess(Registry& r, ProcessEntry* entry) {
  return AppendTo(r.processes, r.processCount, MAX_PROCESSES, entry);
}
int AppendSession(Registry& r, SessionEntry* entry) {
  return AppendTo(r.sessions, r.sessionCount, MAX_SESSIONS, entry);
}

ThreadEntry* RemoveThreadAt(Registry& r, int index) {
  return RemoveFrom(r.threads, r.threadCount, index);
}
ProcessEntry* RemoveProcessAt(Registry& r, int index) {
  return RemoveFrom(r.processes, r.processCount, index);
}
SessionEntry* RemoveSessionAt(Registry& r, int index) {
  return RemoveFrom(r.sessions, r.sessionCount, index);
}

void ClearRegistry(Registry& r) {
  while (r.threadCount > 0) FreeTraceEntry(RemoveThreadAt(r, r.threadCount - 1));
  while (r.processCount > 0) FreeTraceEntry(RemoveProcessAt(r, r.processCount - 1));
  while (r.sessionCount > 0) FreeSessionEntry(RemoveSessionAt(r, r.sessionCount - 1));
}

bool AnyRegistered(const Registry& r) {
  MutexLock lock(&RegistryMutex);
  return r.threadCount > 0 || r.processCount > 0;
}
