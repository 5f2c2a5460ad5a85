#include "trace_files.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "drop_counts.h"
#include "global_trace.h"
#include "resource_module.h"
#include "settings.h"
#include "trace_format.h"
#include "trace_sync.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

// Header and footer lines are read into buffers of this size; longer lines
// are cut.
constexpr std::size_t TEMPLATE_LINE_SIZE = 127;

// The names of the files this module opened, by handle, so that a lost line
// is counted under its file's name (drop_counts.h).
std::mutex namesMutex;
std::unordered_map<FileHandle, std::string> openNames;

void NameHandle(FileHandle handle, const char* name) {
  std::lock_guard<std::mutex> lock(namesMutex);
  openNames[handle] = name;
}

void ForgetHandleName(FileHandle handle) {
  std::lock_guard<std::mutex> lock(namesMutex);
  openNames.erase(handle);
}

void CountLost(FileHandle handle, size_t lines) {
  if (lines == 0) return;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(namesMutex);
    auto named = openNames.find(handle);
    if (named != openNames.end()) name = named->second;
  }
  CountLostLine(name, lines);
}

// The lines of the current write batch, per file, in the order written. A
// slot with handle 0 is free. Guarded by pendingMutex, a leaf below
// RegistryMutex and globalTraceMutex (the writers' locks); the sync and lost
// bookkeeping's locks are taken under it.
struct PendingFile {
  FileHandle handle = 0;
  std::string bytes;
};
Mutex pendingMutex;
std::vector<PendingFile> pendingFiles GUARDED_BY(pendingMutex);
unsigned pendingLines GUARDED_BY(pendingMutex) = 0;  // trace lines among them
// Set on the thread that runs a batch (the dispatcher) while it runs.
thread_local bool batching = false;

// Whatever remains of a slot beyond this is given back after a batch.
constexpr std::size_t PENDING_KEPT_BYTES = 1u << 20;

PendingFile* PendingFor(FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(pendingMutex) {
  for (PendingFile& p : pendingFiles) {
    if (p.handle == handle) return &p;
  }
  return nullptr;
}

// One write of a slot's lines; the slot is free afterwards.
void FlushPending(PendingFile* p) EXCLUSIVE_LOCKS_REQUIRED(pendingMutex) {
  if (!p->bytes.empty()) {
    std::size_t lost = 0;
    FileWriteLines(p->handle, p->bytes.data(), p->bytes.size(), &lost);
    CountLost(p->handle, lost);
    NoteTraceFileWritten(p->handle);
    p->bytes.clear();
  }
  if (p->bytes.capacity() > PENDING_KEPT_BYTES) std::string().swap(p->bytes);
  p->handle = 0;
}

// The batch's lines for `handle` go out first: before the file is synced or
// closed, and before a line of another thread goes to it.
void FlushPendingFile(FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(pendingMutex) {
  if (PendingFile* p = PendingFor(handle)) FlushPending(p);
}

void FlushBeforeClose(FileHandle handle) LOCKS_EXCLUDED(pendingMutex) {
  MutexLock lock(&pendingMutex);
  FlushPendingFile(handle);
}

void FlushAllPending() LOCKS_EXCLUDED(pendingMutex) {
  unsigned lines;
  {
    MutexLock lock(&pendingMutex);
    for (PendingFile& p : pendingFiles) {
      if (p.handle != 0) FlushPending(&p);
    }
    lines = pendingLines;
    pendingLines = 0;
  }
  if (lines > 0) NoteTraceLinesWritten(lines);
}

// A trace line went to at least one file: it counts for the sync rounds.
void CountTraceLine() LOCKS_EXCLUDED(pendingMutex) {
  {
    MutexLock lock(&pendingMutex);
    if (batching) {
      ++pendingLines;
      return;
    }
  }
  NoteTraceLinesWritten(1);
}

}  // namespace

// One line through `handle`. In a batch it joins the file's other lines of the
// batch; otherwise it is one write of its own, after what the batch holds for
// the file. A line that cannot be written whole (full disk) leaves nothing of
// itself in the file (the files layer takes a torn part back) and is counted
// as lost; the next line is tried as usual, so writing resumes once there is
// room again.
void WriteTraceFileLine(FileHandle handle, const char* text) {
  if (handle == 0) {
    CountLost(0, 1);
    return;
  }
  MutexLock lock(&pendingMutex);
  if (batching) {
    PendingFile* p = PendingFor(handle);
    if (p == nullptr) p = PendingFor(0);
    if (p == nullptr) {
      pendingFiles.emplace_back();
      p = &pendingFiles.back();
    }
    p->handle = handle;
    p->bytes.append(text).push_back('\n');
    return;
  }
  FlushPendingFile(handle);
  if (FileWriteLn(handle, text) != FILE_OK) CountLost(handle, 1);
  NoteTraceFileWritten(handle);
}

void BeginTraceWriteBatch() { batching = true; }

void EndTraceWriteBatch() {
  batching = false;
  FlushAllPending();
}

void FlushTraceWrites() { FlushAllPending(); }

namespace {

// Copies the header or footer file `source` into `target`, each line expanded
// for the trace file `fileName`. A file that cannot be opened is skipped.
void CopyTemplateFile(const char* source, FileHandle target, const char* fileName) {
  if (source == nullptr || source[0] == '\0') return;
  FileHandle in = FileReset(source);
  if (in == 0) return;
  char line[TEMPLATE_LINE_SIZE];
  while (FileReadLn(in, line, sizeof line) == FILE_OK) {
    WriteTraceFileLine(target, ExpandHeaderLine(line, fileName).c_str());
  }
  FileClose(in);
}

bool Holds(const TraceEntry& entry, const char* name) {
  return entry.traceFile != 0 && std::strcmp(entry.traceFileName, name) == 0;
}

// Calls `visit` for every thread entry, then every process entry.
template <typename Visit>
void ForEachEntry(Visit visit) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  for (int i = 0; i < registry.threadCount; ++i) visit(*registry.threads[i]);
  for (int i = 0; i < registry.processCount; ++i) visit(*registry.processes[i]);
}

TraceEntry* FindHolder(const char* name) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceEntry* holder = nullptr;
  ForEachEntry([&](TraceEntry& entry) {
    if (holder == nullptr && Holds(entry, name)) holder = &entry;
  });
  return holder;
}

// The entry that receives a line of `sender` (pid, tid): the sender itself,
// or for an unregistered thread the fallbacks of "TRACE PROCESS"; nullptr for
// an unregistered sender without a fallback.
const TraceEntry* ReceiverOf(const ServerSettings& settings, const TraceEntry* sender, uint32_t pid,
                             uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (sender != nullptr) return sender;
  if (settings.fileMode != 0 || tid == 0 || settings.traceProcess == 0) return nullptr;
  if (settings.traceProcTid1 != 0) {
    // The process's first thread is its main thread, whose id is the pid.
    int index = FindThread(pid, pid);
    return index >= 0 ? registry.threads[index] : nullptr;
  }
  int index = FindProcess(pid);
  return index >= 0 ? registry.processes[index] : nullptr;
}

// Takes `handle` from every holder before it is closed, so that nothing can
// write through it afterwards.
void TakeFromHolders(FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  ForEachEntry([&](TraceEntry& entry) {
    if (entry.traceFile == handle) {
      entry.traceFile = 0;
      entry.traceOn = false;
    }
  });
  GlobalTraceLetGo(handle);
}

// Text `id` of the resource module with the first "%s" replaced by `value`
// (copied literally, never read as a format).
std::string ResourceText(unsigned id, const char* value) {
  char buffer[256] = "";
  LoadResString(CurrentResources(), id, buffer, sizeof buffer);
  std::string text = buffer;
  if (value != nullptr) {
    std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
  }
  return text;
}

}  // namespace

FileHandle OpenTraceFile(const char* name, bool append) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  FileHandle global = GlobalTraceHandle();
  if (global != 0 && std::strcmp(name, settings->traceName) == 0) return global;
  if (TraceEntry* holder = FindHolder(name)) return holder->traceFile;
  FileHandle handle = append ? FileAppend(name) : FileRewrite(name);
  if (handle == 0) return 0;
  NameHandle(handle, name);
  if (append) WriteTraceFileLine(handle, "\f");
  CopyTemplateFile(settings->header, handle, name);
  return handle;
}

void CloseTraceFile(FileHandle handle, const char* name, bool force) {
  if (handle == 0) return;
  if (name == nullptr) name = "";
  std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  if (!force) {
    FileHandle global = GlobalTraceHandle();
    if (global != 0 && (global == handle || std::strcmp(name, settings->traceName) == 0)) return;
    bool used = false;
    ForEachEntry([&](const TraceEntry& entry) {
      if (entry.traceOn && entry.traceFile != 0 &&
          (entry.traceFile == handle || std::strcmp(entry.traceFileName, name) == 0)) {
        used = true;
      }
    });
    if (used) return;
  } else {
    ForEachEntry([&](TraceEntry& entry) {
      if (std::strcmp(entry.traceFileName, name) == 0) entry.traceOn = false;
    });
  }
  TakeFromHolders(handle);
  CopyTemplateFile(settings->footer, handle, name);
  FlushBeforeClose(handle);
  ForgetHandleName(handle);
  SyncAndCloseTraceFile(handle);
}

void AbandonTraceFile(FileHandle handle) {
  if (handle == 0) return;
  TakeFromHolders(handle);
  FlushBeforeClose(handle);
  ForgetHandleName(handle);
  // The exit: what was written is on disk before the server ends.
  SyncAndCloseTraceFile(handle);
}

bool OpenEntryTraceFile(TraceEntry* entry, const char* name) {
  if (entry->traceOn || name == nullptr || std::strlen(name) >= REGISTRY_TEXT_SIZE) return false;
  // A switched-off file held under another name is let go before the new
  // one, so that its handle is not lost.
  if (entry->traceFile != 0 && std::strcmp(entry->traceFileName, name) != 0) {
    CloseEntryTraceFile(entry);
  }
  FileHandle handle = OpenTraceFile(name, entry->append);
  entry->traceFile = handle;
  if (handle == 0) return false;
  entry->traceOn = true;
  CopyRegistryText(entry->traceFileName, name);
  return true;
}

void CloseEntryTraceFile(TraceEntry* entry) {
  FileHandle handle = entry->traceFile;
  char name[REGISTRY_TEXT_SIZE];
  std::memcpy(name, entry->traceFileName, sizeof name);
  entry->traceOn = false;
  CloseTraceFile(handle, name, false);
  entry->traceFile = 0;
}

void WriteTraceLine(const ServerSettings& settings, const TraceEntry* sender, uint32_t pid,
                    uint32_t tid, const std::string& line) {
  const TraceEntry* receiver = ReceiverOf(settings, sender, pid, tid);
  bool written = false;
  if (receiver != nullptr && receiver->traceOn && receiver->traceFile != 0) {
    WriteTraceFileLine(receiver->traceFile, line.c_str());
    written = true;
  }
  if (settings.traceDump != 0 || (receiver == nullptr && settings.traceUnknown != 0)) {
    written = WriteGlobalTraceLine(line.c_str()) || written;
  }
  if (written) CountTraceLine();
}

bool ConfirmTraceFileUse(const TraceEntry* entry, const char* name) {
  if (name == nullptr || name[0] == '\0') return true;
  std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  bool named = std::strcmp(name, settings->traceName) == 0;
  {
    MutexLock lock(&RegistryMutex);
    ForEachEntry([&](const TraceEntry& other) {
      if (&other != entry && std::strcmp(other.traceFileName, name) == 0) named = true;
    });
  }
  if (!named) return true;
  const std::string text = ResourceText(IDS_FILE_IN_USE, name);
  const std::string title = ResourceText(IDS_WARNING_TITLE, nullptr);
  const WindowInterface& window = Window();
  return window.messageBox(window.context, text.c_str(), title.c_str(),
                           MB_OKCANCEL | MB_ICONQUESTION) == MBID_OK;
}
