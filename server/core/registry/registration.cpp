#include "registration.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "pidfd.h"
#include "process_list.h"
#include "process_watch.h"
#include "registry.h"
#include "resource_module.h"
#include "session.h"
#include "settings.h"
#include "trace_files.h"
#include "trace_format.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr size_t BOX_TEXT_SIZE = 256;  // a string-table text of a box

bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }
void Overflow(unsigned id) { Window().postOverflowNotice(Window().context, id); }

Registry& RegistryOf(const LineOrigin& origin) { return origin.output->registry; }

// Formats the line of the request's text for `entry`, writes it to the trace
// files (unless `write` is false) and hands it on as a record of `kind`.
void AnnounceText(const LineOrigin& origin, const ServerSettings& s, uint32_t pid,
                  const TraceRequest* request, const TraceEntry* entry, bool write, LineKind kind)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceOutput& out = *origin.output;
  std::string line = FormatTraceLine(out.registry, request, pid, entry, s, OriginCallNs(origin));
  const bool global = write && WriteTraceLine(out, s, entry, pid, request->tid, line).global;
  EmitLine(origin, LineDraft{kind, line, std::string_view(request->text, strlen(request->text)),
                             entry != nullptr ? std::string_view(entry->name) : std::string_view(),
                             pid, request->tid, true, request->stamp,
                             static_cast<uint8_t>(global ? LINE_GLOBAL : 0)});
}

// Puts message `textId` into the request and announces it.
void Announce(const LineOrigin& origin, const ServerSettings& s, uint32_t pid,
              TraceRequest* request, const TraceEntry* entry, unsigned textId, bool write)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  memset(request->text, 0, sizeof request->text);
  LoadResString(CurrentResources(), textId, request->text, sizeof request->text);
  AnnounceText(origin, s, pid, request, entry, write, LineKind::Registry);
}

// A new record is the caller's alone until it is appended.
TraceEntry* NewEntry(uint32_t pid, uint32_t tid, const char* name, uint64_t startTime,
                     const ServerSettings& s) NO_THREAD_SAFETY_ANALYSIS {
  TraceEntry* entry = NewTraceEntry(pid, tid, name);
  if (!entry) return nullptr;
  entry->startTime = startTime;
  entry->append = s.traceAppend != 0;
  entry->monitor = s.traceWatch != 0;
  return entry;
}

// Announces the removal of the thread in slot `index`, lets go of its file
// and removes it.
void RemoveAnnouncedThread(FileHold& hold, const LineOrigin& origin, const ServerSettings& s,
                           uint32_t pid, TraceRequest* request, int index)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  Registry& r = RegistryOf(origin);
  TraceEntry* entry = r.threads[index];
  request->tid = entry->tid;
  Announce(origin, s, pid, request, entry, IDS_THREAD_REMOVED, true);
  CloseEntryTraceFile(hold, entry);
  FreeTraceEntry(RemoveThreadAt(r, index));
}

// The watch follows the processes that have entries.
void Unwatch(const Registry& r, uint32_t pid) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (!HasEntries(r, pid)) UnwatchProcess(ServerProcessWatch(), pid);
}

// The first entry of process `pid`: its ProcessEntry, else its first
// ThreadEntry (a full process table leaves threads without one).
const TraceEntry* FirstEntryOf(const Registry& r, uint32_t pid)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  const int process = FindProcess(r, pid);
  if (process != -1) return r.processes[process];
  const int thread = FindThread(r, pid, 0);
  return thread != -1 ? r.threads[thread] : nullptr;
}

void RecordSessionLocked(Registry& r, uint32_t sessionId, uint32_t pid, const char* title)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (r.sessionCount >= MAX_SESSIONS) {
    Overflow(IDS_TOO_MANY_SESSIONS);
    return;
  }
  if (FindSession(r, sessionId) != -1) return;
  SessionEntry* entry = NewSessionEntry(sessionId, pid, title ? title : "");
  if (!entry) return;
  entry->unregistered = true;
  if (AppendSession(r, entry) < 0) FreeSessionEntry(entry);
}

void StopProcessLocked(FileHold& hold, const LineOrigin& origin, uint32_t pid,
                       TraceRequest* request, const ServerSettings& settings)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

void EndSessionLocked(FileHold& hold, const LineOrigin& origin, uint32_t sessionId,
                      uint16_t resultCode, const ServerSettings& settings)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  Registry& r = RegistryOf(origin);
  int index = FindSession(r, sessionId);
  if (index == -1) return;
  SessionEntry* entry = r.sessions[index];
  uint32_t pid = entry->pid;
  size_t size = strlen(entry->title) + 20;
  std::unique_ptr<char[]> text(new char[size]);
  snprintf(text.get(), size, "%s (PID : %d)", entry->title, static_cast<int>(pid));
  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  // The record says what the window's box will say.
  char format[BOX_TEXT_SIZE];
  LoadResString(CurrentResources(), IDS_SESSION_TERMINATED, format, sizeof format);
  const std::string ended = FillStringTableText(format, {text.get(), std::to_string(resultCode)});
  EmitLine(origin, LineDraft{LineKind::Session, ended, ended, std::string_view(), pid, 0, false,
                             request->stamp});
  Window().postSessionEnded(Window().context, std::string(text.get()), resultCode);
  FreeSessionEntry(RemoveSessionAt(r, index));
  StopProcessLocked(hold, origin, pid, request.get(), settings);
}

void StopProcessLocked(FileHold& hold, const LineOrigin& origin, uint32_t pid,
                       TraceRequest* request, const ServerSettings& settings) {
  Registry& r = RegistryOf(origin);
  if (PerThread(settings)) {
    for (int index = FindThread(r, pid, 0); index != -1; index = FindThread(r, pid, 0)) {
      RemoveAnnouncedThread(hold, origin, settings, pid, request, index);
    }
  }
  int process = FindProcess(r, pid);
  if (process == -1) {
    Unwatch(r, pid);
    RefreshThreads();
    return;
  }
  TraceEntry* entry = r.processes[process];
  request->tid = 0;
  Announce(origin, settings, pid, request, entry, IDS_PROCESS_REMOVED, true);
  CloseEntryTraceFile(hold, entry);
  FreeTraceEntry(RemoveProcessAt(r, process));
  Unwatch(r, pid);

  uint32_t sessionId = 0;
  if (FindSessionByPid(r, pid, &sessionId) != -1) {
    EndSessionLocked(hold, origin, sessionId, 0, settings);
    RefreshSessions();
  }
  RefreshThreads();
}

// "Process %d ended without deregistering" about the whole process, then
// what RQ_STOP_PROCESS does: process `pid` has ended and what it sent has
// been handled, or a new process took its pid.
void GiveBackEnded(FileHold& hold, const LineOrigin& origin, uint32_t pid,
                   const ServerSettings& settings) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  Registry& r = RegistryOf(origin);
  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  request->tid = 0;
  char format[128] = "";
  LoadResString(CurrentResources(), IDS_PROCESS_ENDED_UNSTOPPED, format, sizeof format);
  std::string text = format;
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(static_cast<int>(pid)));
  CopyRegistryText(request->text, text.c_str());
  const int process = FindProcess(r, pid);
  AnnounceText(origin, settings, pid, request.get(), process != -1 ? r.processes[process] : nullptr,
               true, LineKind::Registry);
  StopProcessLocked(hold, origin, pid, request.get(), settings);
}

}  // namespace

void RegisterSender(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                    const ServerSettings& snapshot) {
  Registry& r = RegistryOf(origin);
  // Read before the lock: /proc of the sender (0 when it has gone already).
  ProcessInfo sender;
  const uint64_t startTime = ReadProcessInfo(pid, &sender) ? sender.startTime : 0;
  FileHold hold(*origin.output);
  // "FILE MODE" changes only while nothing is registered, under this lock
  // (the Tracing page): a request taken with the old mode registers in the
  // new one, or its entries would be of a kind the mode no longer has.
  std::shared_ptr<const ServerSettings> current;
  const ServerSettings* chosen = &snapshot;
  if (CurrentSettings()->fileMode != snapshot.fileMode) {
    current = CurrentSettings();
    chosen = current.get();
  }
  const ServerSettings& settings = *chosen;
  // The announcements overwrite the request's text: keep the name.
  char name[REGISTRY_TEXT_SIZE];
  CopyRegistryText(name, request->text);
  // Entries of an earlier process that had this pid and ended unstopped:
  // they go before the new process registers, and it never inherits them.
  if (const TraceEntry* old = FirstEntryOf(r, pid);
      old != nullptr && startTime != 0 && old->startTime != 0 && old->startTime != startTime &&
      FindSessionByPid(r, pid, nullptr) == -1) {
    GiveBackEnded(hold, origin, pid, settings);
  }
  WatchProcess(ServerProcessWatch(), pid, startTime);

  if (PerThread(settings)) {
    if (r.threadCount >= MAX_THREADS) {
      Overflow(IDS_TOO_MANY_THREADS);
      return;
    }
    int found = FindThread(r, pid, request->tid);
    if (found != -1) {
      Announce(origin, settings, pid, request, r.threads[found], IDS_ALREADY_REGISTERED, false);
      return;
    }
    TraceEntry* entry = NewEntry(pid, request->tid, name, startTime, settings);
    if (!entry) return;
    if (AppendThread(r, entry) < 0) {
      FreeTraceEntry(entry);
      return;
    }
    Announce(origin, settings, pid, request, entry, IDS_THREAD_REGISTERED, true);
    RefreshThreads();
  }

  int process = FindProcess(r, pid);
  if (process == -1) {
    if (r.processCount >= MAX_PROCESSES) {
      Overflow(IDS_TOO_MANY_PROCESSES);
      return;
    }
    TraceEntry* entry = NewEntry(pid, 0, name, startTime, settings);
    if (!entry) return;
    if (AppendProcess(r, entry) < 0) {
      FreeTraceEntry(entry);
      return;
    }
    request->tid = 0;
    Announce(origin, settings, pid, request, entry, IDS_PROCESS_REGISTERED, true);
    RefreshThreads();
  } else if (!PerThread(settings)) {
    request->tid = 0;
    Announce(origin, settings, pid, request, r.processes[process], IDS_ALREADY_REGISTERED, true);
    return;
  }

  // Manage Sessions offers Kill only for unregistered sessions: tell it.
  int session = FindSessionByPid(r, pid, nullptr);
  if (session != -1 && r.sessions[session]->unregistered) {
    r.sessions[session]->unregistered = false;
    RefreshSessions();
  }
}

void RemoveThread(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                  const ServerSettings& settings) {
  FileHold hold(*origin.output);
  Registry& r = RegistryOf(origin);
  int index = FindThread(r, pid, request->tid);
  if (index == -1) return;
  RemoveAnnouncedThread(hold, origin, settings, pid, request, index);
  Unwatch(r, pid);
  RefreshThreads();
}

void StopProcess(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                 const ServerSettings& settings) {
  FileHold hold(*origin.output);
  StopProcessLocked(hold, origin, pid, request, settings);
}

void ProcessEnded(const LineOrigin& origin, uint32_t pid, uint64_t startTime,
                  const ServerSettings& settings) {
  FileHold hold(*origin.output);
  Registry& r = RegistryOf(origin);
  // A session's end notice knows the program's real result code: it is left
  // to that notice.
  if (FindSessionByPid(r, pid, nullptr) != -1) return;
  const TraceEntry* entry = FirstEntryOf(r, pid);
  // Stopped already, or the entries are a later process's of the same pid.
  if (entry == nullptr || entry->startTime != startTime) return;
  // Never the entries of a process that runs (a notice that was not ours).
  if (ProcessRuns(pid, startTime)) return;
  GiveBackEnded(hold, origin, pid, settings);
}

KillResult KillRegisteredProcess(TraceOutput& out, uint32_t pid, const ServerSettings& settings) {
  const LineOrigin origin = NewLineOrigin(out);
  FileHold hold(out);
  const int index = FindProcess(out.registry, pid);
  if (index == -1) return KillResult::NOT_REGISTERED;
  const TraceEntry* entry = out.registry.processes[index];
  // Only the process that registered: a pid that a later process took after
  // the registered one ended is left alone (the watch gives the entries back).
  if (SignalSameProcess(static_cast<pid_t>(pid), entry->startTime, nullptr, SIGKILL) !=
      SIGNAL_SENT) {
    return KillResult::NOT_THE_SAME;
  }
  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  request->tid = 0;
  snprintf(request->text, sizeof request->text, "Killing %s (PID:%d)", entry->name,
           static_cast<int>(pid));
  AnnounceText(origin, settings, pid, request.get(), entry, true, LineKind::Kill);
  StopProcessLocked(hold, origin, pid, request.get(), settings);
  return KillResult::KILLED;
}

void RecordSession(Registry& r, uint32_t sessionId, uint32_t pid, const char* title) {
  MutexLock hold(&RegistryMutex);
  RecordSessionLocked(r, sessionId, pid, title);
}

void EndSession(const LineOrigin& origin, uint32_t sessionId, uint16_t resultCode,
                const ServerSettings& settings) {
  FileHold hold(*origin.output);
  EndSessionLocked(hold, origin, sessionId, resultCode, settings);
}

bool StartSession(Registry& r, const char* program, const char* parameters, const char* title,
                  int related, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  MutexLock hold(&RegistryMutex);
  if (r.sessionCount >= MAX_SESSIONS) {
    Overflow(IDS_TOO_MANY_SESSIONS);
    *error = SESSION_TABLE_FULL;
    return false;
  }
  uint32_t sessionId = 0;
  pid_t pid = 0;
  *error = SessionStart(program, parameters, related == 1, &sessionId, &pid);
  if (*error != 0) return false;
  if (related == 1) RecordSessionLocked(r, sessionId, static_cast<uint32_t>(pid), title);
  return true;
}

void FreeRegistry(TraceOutput& out) {
  FileHold hold(out);
  for (int i = 0; i < out.registry.processCount; ++i)
    UnwatchProcess(ServerProcessWatch(), out.registry.processes[i]->pid);
  for (int i = 0; i < out.registry.threadCount; ++i)
    UnwatchProcess(ServerProcessWatch(), out.registry.threads[i]->pid);
  CloseEveryEntryTraceFile(hold);
  ClearRegistry(out.registry);
}
