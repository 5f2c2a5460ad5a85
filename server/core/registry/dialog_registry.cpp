#include "dialog_registry.h"

#include <cstring>

#include "settings.h"
#include "trace_files.h"

namespace {

// The entry of `key`'s pid and tid, matched exactly (a thread by its own
// tid, never the first thread of the process); nullptr when it is not
// registered.
TraceEntry* FindByPidTid(const EntryKey& key) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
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

// The entry of `key`, and only while it is the entry the key was taken from.
TraceEntry* FindByKey(const EntryKey& key) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceEntry* entry = FindByPidTid(key);
  return entry != nullptr && (key.serial == 0 || entry->serial == key.serial) ? entry : nullptr;
}

EntryCopy CopyOf(EntryTable table, const TraceEntry& entry)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  EntryCopy copy;
  copy.key = EntryKey{table, entry.pid, entry.tid, entry.serial};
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
  // The file is opened with the lock let go (trace_files.h), so a header
  // that is slow to read holds up neither the window's other work on the
  // registry nor the dispatcher.
  FileHold hold(out);
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr || entry->traceFile != 0) return false;
  // A failed open leaves traceOn as it was ("Choose..." may have set it).
  const bool traceOn = entry->traceOn;
  const uint64_t serial = entry->serial;
  entry->traceOn = false;
  const bool opened = OpenEntryTraceFile(hold, entry, name);
  entry = FindEntryBySerial(out.registry, serial);
  if (!opened && entry != nullptr && entry->traceFile == 0) entry->traceOn = traceOn;
  return opened;
}

bool CloseEntryTraceFileByKey(const EntryKey& key) {
  FileHold hold(ServerOutput());
  TraceEntry* entry = FindByKey(key);
  if (entry == nullptr) return false;
  CloseEntryTraceFile(hold, entry);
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

bool SwitchFileMode(uint32_t fileMode) {
  const Registry& registry = ServerRegistry();
  MutexLock hold(&RegistryMutex);
  if (registry.threadCount > 0 || registry.processCount > 0) return false;
  ServerSettings s = *CurrentSettings();
  s.fileMode = fileMode;
  ReplaceSettings(s);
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
