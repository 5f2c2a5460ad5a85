#include "registration.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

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
  std::string line = FormatTraceLine(out.registry, request, pid, entry, s);
  if (write) WriteTraceLine(out, s, entry, pid, request->tid, line);
  EmitLine(origin, LineDraft{kind, line, std::string_view(request->text, strlen(request->text)),
                             entry != nullptr ? std::string_view(entry->name) : std::string_view(),
                             pid, request->tid, true, request->stamp});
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
TraceEntry* NewEntry(uint32_t pid, uint32_t tid, const char* name, const ServerSettings& s)
    NO_THREAD_SAFETY_ANALYSIS {
  TraceEntry* entry = NewTraceEntry(pid, tid, name);
  if (!entry) return nullptr;
  entry->append = s.traceAppend != 0;
  entry->monitor = s.traceWatch != 0;
  return entry;
}

// Announces the removal of the thread in slot `index`, lets go of its file
// and removes it.
void RemoveAnnouncedThread(const LineOrigin& origin, const ServerSettings& s, uint32_t pid,
                           TraceRequest* request, int index)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  Registry& r = RegistryOf(origin);
  TraceEntry* entry = r.threads[index];
  request->tid = entry->tid;
  Announce(origin, s, pid, request, entry, IDS_THREAD_REMOVED, true);
  CloseEntryTraceFile(*origin.output, entry);
  FreeTraceEntry(RemoveThreadAt(r, index));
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

void StopProcessLocked(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                       const ServerSettings& settings) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

void EndSessionLocked(const LineOrigin& origin, uint32_t sessionId, uint16_t resultCode,
                      const ServerSettings& settings) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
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
  StopProcessLocked(origin, pid, request.get(), settings);
}

void StopProcessLocked(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                       const ServerSettings& settings) {
  Registry& r = RegistryOf(origin);
  if (PerThread(settings)) {
    for (int index = FindThread(r, pid, 0); index != -1; index = FindThread(r, pid, 0)) {
      RemoveAnnouncedThread(origin, settings, pid, request, index);
    }
  }
  int process = FindProcess(r, pid);
  if (process == -1) {
    RefreshThreads();
    return;
  }
  TraceEntry* entry = r.processes[process];
  request->tid = 0;
  Announce(origin, settings, pid, request, entry, IDS_PROCESS_REMOVED, true);
  CloseEntryTraceFile(*origin.output, entry);
  FreeTraceEntry(RemoveProcessAt(r, process));

  uint32_t sessionId = 0;
  if (FindSessionByPid(r, pid, &sessionId) != -1) {
    EndSessionLocked(origin, sessionId, 0, settings);
    RefreshSessions();
  }
  RefreshThreads();
}

}  // namespace

void RegisterSender(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                    const ServerSettings& settings) {
  Registry& r = RegistryOf(origin);
  MutexLock hold(&RegistryMutex);
  // The announcements overwrite the request's text: keep the name.
  char name[REGISTRY_TEXT_SIZE];
  CopyRegistryText(name, request->text);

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
    TraceEntry* entry = NewEntry(pid, request->tid, name, settings);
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
    TraceEntry* entry = NewEntry(pid, 0, name, settings);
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
  MutexLock hold(&RegistryMutex);
  int index = FindThread(RegistryOf(origin), pid, request->tid);
  if (index == -1) return;
  RemoveAnnouncedThread(origin, settings, pid, request, index);
  RefreshThreads();
}

void StopProcess(const LineOrigin& origin, uint32_t pid, TraceRequest* request,
                 const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  StopProcessLocked(origin, pid, request, settings);
}

bool KillRegisteredProcess(TraceOutput& out, uint32_t pid, const ServerSettings& settings) {
  const LineOrigin origin = NewLineOrigin(out);
  MutexLock hold(&RegistryMutex);
  const int index = FindProcess(out.registry, pid);
  if (index == -1) return false;
  const TraceEntry* entry = out.registry.processes[index];
  KillProcess(static_cast<pid_t>(pid));  // its result is not looked at
  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  request->tid = 0;
  snprintf(request->text, sizeof request->text, "Killing %s (PID:%d)", entry->name,
           static_cast<int>(pid));
  AnnounceText(origin, settings, pid, request.get(), entry, true, LineKind::Kill);
  StopProcessLocked(origin, pid, request.get(), settings);
  return true;
}

void RecordSession(Registry& r, uint32_t sessionId, uint32_t pid, const char* title) {
  MutexLock hold(&RegistryMutex);
  RecordSessionLocked(r, sessionId, pid, title);
}

void EndSession(const LineOrigin& origin, uint32_t sessionId, uint16_t resultCode,
                const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  EndSessionLocked(origin, sessionId, resultCode, settings);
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
  MutexLock hold(&RegistryMutex);
  CloseEveryEntryTraceFile(out);
  ClearRegistry(out.registry);
}
