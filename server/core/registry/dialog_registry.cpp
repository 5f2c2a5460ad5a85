#include "dialog_registry.h"

#include <cstring>

#include "trace_files.h"

namespace {

// The entry of `key`, matched exactly (a thread by its own tid, never the
// first thread of the process); nullptr when it is not registered.
TraceEntry* FindByKey(const EntryKey& key) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  Registry& registry = ServerRegistry();
  if (key.table == EntryTable::Processes) {
    const int index = FindProcess(registry, key.pid);
    return index >= 0 ? registry.processes[index] : nullptr;
  }
  for (int i = 0; i < registry.threadCount; ++i) {
    TraceEntry* entry = registry.threads[i];
    if (entry->pid == key.pid && entry->tid == key.tid) return entry;
  }
  return nullptr;
}

EntryCopy CopyOf(EntryTable table, const TraceEntry& entry)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  EntryCopy copy;
  copy.key = EntryKey{table, entry.pid, entry.tid};
  copy.name = entry.name;
  copy.traceFileName = entry.traceFileName;
  copy.fileOpen = entry.traceFile != 0;
  copy.traceOn = entry.traceOn;
  copy.append = entry.append;
  copy.monitor = entry.monitor;
  return copy;
}

SessionCopy CopyOf(const SessionEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  return SessionCopy{entry.sessionId, entry.pid, entry.title, entry.unregistered};
}

}  // namespace

std::vector<EntryCopy> CopyEntries(EntryTable table) {
  std::vector<EntryCopy> copies;
  const Registry& registry = ServerRegistry();
  MutexLock hold(&RegistryMutex);
  const bool threads = table == EntryTable::Threads;
  const int count = threads ? registry.threadCount : registry.processCount;
  copies.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    copies.push_back(CopyOf(table, threads ? *registry.threads[i] : *registry.processes[i]));
  return copies;
}

bool CopyEntry(const EntryKey& key, EntryCopy* out) {
  MutexLock hold(&RegistryMutex);
  const TraceEntry* entry = FindByKey(key);
  if (entry == nullptr) return false;
  *out = CopyOf(key.table, *entry);
  return true;
}

bool SetEntrySwitch(const EntryKey& key, EntrySwitch which, bool on) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr) return false;
  switch (which) {
    case EntrySwitch::TraceOn: entry->traceOn = on; break;
    case EntrySwitch::Append: entry->append = on; break;
    case EntrySwitch::Monitor: entry->monitor = on; break;
  }
  return true;
}

bool OpenEntryTraceFileByKey(const EntryKey& key) {
  char name[REGISTRY_TEXT_SIZE];
  const TraceEntry* asked = nullptr;
  {
    MutexLock hold(&RegistryMutex);
    const TraceEntry* entry = FindByKey(key);
    if (entry == nullptr || entry->traceFile != 0 || entry->traceFileName[0] == '\0') return false;
    std::memcpy(name, entry->traceFileName, sizeof name);
    asked = entry;
  }
  // The question runs an event loop: the registry may change meanwhile.
  TraceOutput& out = ServerOutput();
  if (!ConfirmTraceFileUse(out, asked, name)) return false;
  MutexLock hold(&RegistryMutex);
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr || entry->traceFile != 0) return false;
  const FileHandle handle = OpenTraceFile(out, name, entry->append);
  if (handle == 0) return false;
  entry->traceFile = handle;
  entry->traceOn = true;
  CopyRegistryText(entry->traceFileName, name);
  return true;
}

bool CloseEntryTraceFileByKey(const EntryKey& key) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr) return false;
  CloseEntryTraceFile(ServerOutput(), entry);
  return true;
}

bool ChooseEntryTraceFile(const EntryKey& key, const char* name) {
  if (name == nullptr || std::strlen(name) >= REGISTRY_TEXT_SIZE) return false;
  MutexLock hold(&RegistryMutex);
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr || entry->traceFile != 0) return false;
  CopyRegistryText(entry->traceFileName, name);
  entry->traceOn = true;
  return true;
}

std::vector<SessionCopy> CopySessions() {
  std::vector<SessionCopy> copies;
  const Registry& registry = ServerRegistry();
  MutexLock hold(&RegistryMutex);
  copies.reserve(registry.sessionCount);
  for (int i = 0; i < registry.sessionCount; ++i) copies.push_back(CopyOf(*registry.sessions[i]));
  return copies;
}

bool CopySession(uint32_t sessionId, SessionCopy* out) {
  const Registry& registry = ServerRegistry();
  MutexLock hold(&RegistryMutex);
  const int index = FindSession(registry, sessionId);
  if (index < 0) return false;
  *out = CopyOf(*registry.sessions[index]);
  return true;
}

int SessionCount() {
  MutexLock hold(&RegistryMutex);
  return ServerRegistry().sessionCount;
}
