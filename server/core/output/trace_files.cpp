#include "trace_files.h"

#include <cstring>
#include <memory>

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

}  // namespace

namespace {

// Copies the header or footer file `source` into `target`, each line expanded
// for the trace file `fileName`. A file that cannot be opened is skipped.
void CopyTemplateFile(TraceOutput& out, const char* source, FileHandle target,
                      const char* fileName) {
  if (source == nullptr || source[0] == '\0') return;
  FileHandle in = FileReset(source);
  if (in == 0) return;
  char line[TEMPLATE_LINE_SIZE];
  while (FileReadLn(in, line, sizeof line) == FILE_OK) {
    WriteTraceFileLine(out, target, ExpandHeaderLine(line, fileName));
  }
  FileClose(in);
}

bool Holds(const TraceEntry& entry, const char* name) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  return entry.traceFile != 0 && std::strcmp(entry.traceFileName, name) == 0;
}

// Calls `visit` for every thread entry, then every process entry.
template <typename Visit>
void ForEachEntry(Registry& r, Visit visit) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  for (int i = 0; i < r.threadCount; ++i) visit(*r.threads[i]);
  for (int i = 0; i < r.processCount; ++i) visit(*r.processes[i]);
}

TraceEntry* FindHolder(Registry& r, const char* name) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceEntry* holder = nullptr;
  ForEachEntry(r, [&](TraceEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    if (holder == nullptr && Holds(entry, name)) holder = &entry;
  });
  return holder;
}

// The entry that receives a line of `sender` (pid, tid): the sender itself,
// or for an unregistered thread the fallbacks of "TRACE PROCESS"; nullptr for
// an unregistered sender without a fallback.
const TraceEntry* ReceiverOf(Registry& r, const ServerSettings& settings, const TraceEntry* sender,
                             uint32_t pid, uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (sender != nullptr) return sender;
  if (settings.fileMode != 0 || tid == 0 || settings.traceProcess == 0) return nullptr;
  if (settings.traceProcTid1 != 0) {
    // The process's first thread is its main thread, whose id is the pid.
    int index = FindThread(r, pid, pid);
    return index >= 0 ? r.threads[index] : nullptr;
  }
  int index = FindProcess(r, pid);
  return index >= 0 ? r.processes[index] : nullptr;
}

// Takes `handle` from every holder before it is closed, so that nothing can
// write through it afterwards.
void TakeFromHolders(TraceOutput& out, FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  ForEachEntry(out.registry, [&](TraceEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    if (entry.traceFile == handle) {
      entry.traceFile = 0;
      entry.traceOn = false;
    }
  });
  GlobalTraceLetGo(out, handle);
}

// The global file's handle; its state changes only under RegistryMutex, which
// the caller holds.
FileHandle GlobalHandle(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  return GetGlobalTrace(out).globalTraceFile;
}

// The reservation of `name`, nullptr when it has none.
const TraceOutput::Reservation* ReservationOf(TraceOutput& out, const std::string& name)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  for (const TraceOutput::Reservation& r : out.reservations)
    if (r.name == name) return &r;
  return nullptr;
}

void EndReservation(TraceOutput& out, const std::string& name, const void* owner)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  for (auto it = out.reservations.begin(); it != out.reservations.end(); ++it) {
    if (it->name == name && it->owner == owner) {
      out.reservations.erase(it);
      return;
    }
  }
}

// `handle`, which has no holder any more, is closed when the hold lets go of
// the lock; its name stays reserved until then.
void LeaveToClose(FileHold& hold, FileHandle handle, const char* name, const char* footer)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  hold.out.reservations.push_back(TraceOutput::Reservation{name, &hold});
  hold.closing.push_back(FileHold::Closing{handle, name, footer != nullptr ? footer : ""});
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

FileHold::FileHold(TraceOutput& output) : out(output) { RegistryMutex.Lock(); }

FileHold::~FileHold() NO_THREAD_SAFETY_ANALYSIS {
  if (held) Unlock();
}

void FileHold::Lock() NO_THREAD_SAFETY_ANALYSIS {
  RegistryMutex.Lock();
  held = true;
}

// The closes decided under the lock: the files have no holder any more, so
// nothing else writes to them meanwhile, and their names stay reserved until
// they are closed, so that nobody opens them anew before.
void FileHold::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  std::vector<Closing> work;
  work.swap(closing);
  held = false;
  RegistryMutex.Unlock();
  if (work.empty()) return;
  for (const Closing& c : work) {
    CopyTemplateFile(out, c.footer.c_str(), c.handle, c.name.c_str());
    FlushTraceFileLines(out, c.handle);
    ForgetTraceFileName(out, c.handle);
    SyncAndCloseTraceFile(out.sync, c.handle);
  }
  {
    MutexLock lock(&RegistryMutex);
    for (const Closing& c : work) EndReservation(out, c.name, this);
  }
  out.reservationEnded.SignalAll();
}

FileHandle OpenTraceFile(FileHold& hold, const char* name, bool append, bool* opened) {
  if (opened != nullptr) *opened = false;
  if (name == nullptr || name[0] == '\0') return 0;
  TraceOutput& out = hold.out;
  // `name` may point into an entry, which may go while the lock is let go.
  const std::string fileName = name;
  // A name that is being opened or closed: its handle, or its file on disk,
  // is not settled yet. This hold's own closes are finished first.
  for (const TraceOutput::Reservation* r = ReservationOf(out, fileName); r != nullptr;
       r = ReservationOf(out, fileName)) {
    if (r->owner == &hold) {
      hold.Unlock();
      hold.Lock();
    } else {
      out.reservationEnded.Wait(&RegistryMutex);
    }
  }
  const FileHandle global = GlobalHandle(out);
  if (global != 0 && OpenTraceFileName(out, global) == fileName) return global;
  if (TraceEntry* holder = FindHolder(out.registry, fileName.c_str())) return holder->traceFile;
  const std::string header = CurrentSettings()->header;
  out.reservations.push_back(TraceOutput::Reservation{fileName, &hold});
  hold.Unlock();
  const FileHandle handle = append ? FileAppend(fileName.c_str()) : FileRewrite(fileName.c_str());
  if (handle != 0) {
    NameTraceFile(out, handle, fileName.c_str());
    if (append) WriteTraceFileLine(out, handle, "\f");
    CopyTemplateFile(out, header.c_str(), handle, fileName.c_str());
  }
  hold.Lock();
  EndReservation(out, fileName, &hold);
  out.reservationEnded.SignalAll();
  if (opened != nullptr) *opened = handle != 0;
  return handle;
}

void CloseTraceFile(FileHold& hold, FileHandle handle, const char* name, bool force) {
  if (handle == 0) return;
  if (name == nullptr) name = "";
  TraceOutput& out = hold.out;
  if (!force) {
    FileHandle global = GlobalHandle(out);
    if (global != 0 && (global == handle || OpenTraceFileName(out, global) == name)) return;
    bool used = false;
    const auto note = [&](const TraceEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
      if (entry.traceOn && entry.traceFile != 0 &&
          (entry.traceFile == handle || std::strcmp(entry.traceFileName, name) == 0)) {
        used = true;
      }
    };
    ForEachEntry(out.registry, note);
    if (used) return;
  } else {
    ForEachEntry(out.registry, [&](TraceEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
      if (std::strcmp(entry.traceFileName, name) == 0) entry.traceOn = false;
    });
  }
  TakeFromHolders(out, handle);
  LeaveToClose(hold, handle, name, CurrentSettings()->footer);
}

void AbandonTraceFile(FileHold& hold, FileHandle handle) {
  if (handle == 0) return;
  TakeFromHolders(hold.out, handle);
  // The exit: what was written is on disk before the server ends.
  LeaveToClose(hold, handle, OpenTraceFileName(hold.out, handle).c_str(), "");
}

bool OpenEntryTraceFile(FileHold& hold, TraceEntry* entry, const char* name) {
  if (entry->traceOn || name == nullptr || std::strlen(name) >= REGISTRY_TEXT_SIZE) return false;
  // A switched-off file held under another name is let go before the new
  // one, so that its handle is not lost.
  if (entry->traceFile != 0 && std::strcmp(entry->traceFileName, name) != 0) {
    CloseEntryTraceFile(hold, entry);
  }
  const uint64_t serial = entry->serial;
  const std::string fileName = name;
  bool opened = false;
  const FileHandle handle = OpenTraceFile(hold, fileName.c_str(), entry->append, &opened);
  // The lock may have been let go: the entry is found again.
  entry = FindEntryBySerial(hold.out.registry, serial);
  if (entry == nullptr || (entry->traceFile != 0 && entry->traceFile != handle)) {
    if (opened) CloseTraceFile(hold, handle, fileName.c_str(), false);
    return false;
  }
  entry->traceFile = handle;
  if (handle == 0) return false;
  entry->traceOn = true;
  CopyRegistryText(entry->traceFileName, fileName.c_str());
  return true;
}

void CloseEntryTraceFile(FileHold& hold, TraceEntry* entry) {
  FileHandle handle = entry->traceFile;
  char name[REGISTRY_TEXT_SIZE];
  std::memcpy(name, entry->traceFileName, sizeof name);
  entry->traceOn = false;
  CloseTraceFile(hold, handle, name, false);
  entry->traceFile = 0;
}

void CloseEveryEntryTraceFile(FileHold& hold) {
  ForEachEntry(hold.out.registry, [&](TraceEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
    if (entry.traceFile == 0) return;
    char name[REGISTRY_TEXT_SIZE];
    std::memcpy(name, entry.traceFileName, sizeof name);
    CloseTraceFile(hold, entry.traceFile, name, true);
    entry.traceFile = 0;
    entry.traceOn = false;
  });
}

TraceLineRoute WriteTraceLine(TraceOutput& out, const ServerSettings& settings,
                              const TraceEntry* sender, uint32_t pid, uint32_t tid,
                              std::string_view line) {
  const TraceEntry* receiver = ReceiverOf(out.registry, settings, sender, pid, tid);
  TraceLineRoute route{false, false};
  if (receiver != nullptr && receiver->traceOn && receiver->traceFile != 0) {
    WriteTraceFileLine(out, receiver->traceFile, line);
    route.filed = true;
  }
  // Decided here, with the receiver, for every reader of the line (the
  // forwarding takes what the global file would): an unregistered thread
  // whose line goes to its process's file is not an unknown line.
  route.global = settings.traceDump != 0 || (receiver == nullptr && settings.traceUnknown != 0);
  if (route.global) route.filed = WriteGlobalTraceLine(out, line) || route.filed;
  if (route.filed) CountTraceLine(out);
  return route;
}

bool ConfirmTraceFileUse(TraceOutput& out, const TraceEntry* entry, const char* name) {
  if (name == nullptr || name[0] == '\0') return true;
  std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  bool named = std::strcmp(name, settings->traceName) == 0 || GlobalTraceFileName(out) == name;
  {
    MutexLock lock(&RegistryMutex);
    const auto note = [&](const TraceEntry& other) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
      if (&other != entry && std::strcmp(other.traceFileName, name) == 0) named = true;
    };
    ForEachEntry(out.registry, note);
  }
  if (!named) return true;
  const std::string text = ResourceText(IDS_FILE_IN_USE, name);
  const std::string title = ResourceText(IDS_WARNING_TITLE, nullptr);
  const WindowInterface& window = Window();
  return window.messageBox(window.context, text.c_str(), title.c_str(),
                           MB_OKCANCEL | MB_ICONQUESTION) == MBID_OK;
}
