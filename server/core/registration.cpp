#include "registration.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "registry.h"
#include "resource_module.h"
#include "session.h"
#include "settings.h"
#include "status_follow.h"
#include "trace_files.h"
#include "trace_format.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }
void Overflow(unsigned id) { Window().postOverflowNotice(Window().context, id); }

// Formats the line of the request's text for `entry`, writes it to the trace
// files (unless `write` is false) and shows it.
void AnnounceText(const ServerSettings& s, uint32_t pid, const TraceRequest* request,
                  const TraceEntry* entry, bool write, const char* kind = "registry")
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  std::string line = FormatTraceLine(request, pid, entry, s);
  if (write) WriteTraceLine(s, entry, pid, request->tid, line);
  FollowLine({kind, request->stamp, pid, request->tid, entry ? entry->name : "", request->text, line});
  Window().postLine(Window().context, std::move(line));
}

// Puts message `textId` into the request and announces it.
void Announce(const ServerSettings& s, uint32_t pid, TraceRequest* request, const TraceEntry* entry,
              unsigned textId, bool write) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  memset(request->text, 0, sizeof request->text);
  LoadResString(CurrentResources(), textId, request->text, sizeof request->text);
  AnnounceText(s, pid, request, entry, write);
}

TraceEntry* NewEntry(uint32_t pid, uint32_t tid, const char* name, const ServerSettings& s) {
  TraceEntry* entry = NewTraceEntry(pid, tid, name);
  if (!entry) return nullptr;
  // NewTraceEntry leaves traceOn false and traceFile 0, so these settings only prepare the entry;
  // no file is opened here.
  entry->append = s.traceAppend != 0;
  entry->monitor = s.traceWatch != 0;
  return entry;
}

// Announces the removal of the thread in slot `index`, lets go of its file
// and removes it.
void RemoveAnnouncedThread(const ServerSettings& s, uint32_t pid, TraceRequest* request, int index)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceEntry* entry = registry.threads[index];
  request->tid = entry->tid;
  // The notice needs the entry in its slot and its file still open. The close then comes before
  // the free, because FreeTraceEntry does not close files.
  Announce(s, pid, request, entry, IDS_THREAD_REMOVED, true);
  CloseEntryTraceFile(entry);
  FreeTraceEntry(RemoveThreadAt(index));
}

void RecordSessionLocked(uint32_t sessionId, uint32_t pid, const char* title)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (registry.sessionCount >= MAX_SESSIONS) {
    Overflow(IDS_TOO_MANY_SESSIONS);
    return;
  }
  if (FindSession(sessionId) != -1) return;
  SessionEntry* entry = NewSessionEntry(sessionId, pid, title ? title : "");
  if (!entry) return;
  entry->unregistered = true;
  if (AppendSession(entry) < 0) FreeSessionEntry(entry);
}

void StopProcessLocked(uint32_t pid, TraceRequest* request, const ServerSettings& settings)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

void EndSessionLocked(uint32_t sessionId, uint16_t resultCode, const ServerSettings& settings)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  int index = FindSession(sessionId);
  if (index == -1) return;
  SessionEntry* entry = registry.sessions[index];
  uint32_t pid = entry->pid;
  size_t size = strlen(entry->title) + 20;
  std::unique_ptr<char[]> text(new char[size]);
  snprintf(text.get(), size, "%s (PID : %d)", entry->title, static_cast<int>(pid));
  Window().postSessionEnded(Window().context, std::string(text.get()), resultCode);
  // The text of the window's box, for the feed.
  char format[128];
  LoadResString(CurrentResources(), IDS_SESSION_TERMINATED, format, sizeof format);
  std::string body = format;
  const size_t at = body.find("%s");
  if (at != std::string::npos) body.replace(at, 2, text.get());
  const size_t n = body.find("%lu");
  if (n != std::string::npos) body.replace(n, 3, std::to_string(resultCode));
  FollowLine({"session", CurrentDateTime(), pid, 0, entry->title, body, body});
  FreeSessionEntry(RemoveSessionAt(index));

  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  StopProcessLocked(pid, request.get(), settings);
}

void StopProcessLocked(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  if (PerThread(settings)) {
    // The search starts afresh each time because a removal moves the later slots down: with
    // threads of pids 5, 5 and 9, taking out slot 0 puts the second 5 into slot 0.
    for (int index = FindThread(pid, 0); index != -1; index = FindThread(pid, 0)) {
      RemoveAnnouncedThread(settings, pid, request, index);
    }
  }
  int process = FindProcess(pid);
  // A child program that ended without ever registering gets here from EndSessionLocked; there is
  // no entry to announce or close.
  if (process == -1) {
    RefreshThreads();
    return;
  }
  TraceEntry* entry = registry.processes[process];
  // The loop above leaves the tid of the last removed thread in the request; 0 makes this a line
  // about the whole process.
  request->tid = 0;
  Announce(settings, pid, request, entry, IDS_PROCESS_REMOVED, true);
  CloseEntryTraceFile(entry);
  FreeTraceEntry(RemoveProcessAt(process));

  uint32_t sessionId = 0;
  // Coming from EndSessionLocked, that session's record is already gone, so it is not reported
  // twice. Otherwise the session ends here with result code 0, and the nested stop finds no
  // entries left and returns.
  if (FindSessionByPid(pid, &sessionId) != -1) {
    EndSessionLocked(sessionId, 0, settings);
    RefreshSessions();
  }
  RefreshThreads();
}

}  // namespace

void RegisterSender(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  // The announcements overwrite the request's text: keep the name.
  char name[REGISTRY_TEXT_SIZE];
  CopyRegistryText(name, request->text);

  if (PerThread(settings)) {
    if (registry.threadCount >= MAX_THREADS) {
      Overflow(IDS_TOO_MANY_THREADS);
      return;
    }
    int found = FindThread(pid, request->tid);
    if (found != -1) {
      // Only shown, not written to the trace files, unlike the repeated registration of a process
      // below.
      Announce(settings, pid, request, registry.threads[found], IDS_ALREADY_REGISTERED, false);
      return;
    }
    TraceEntry* entry = NewEntry(pid, request->tid, name, settings);
    if (!entry) return;
    if (AppendThread(entry) < 0) {
      FreeTraceEntry(entry);
      return;
    }
    Announce(settings, pid, request, entry, IDS_THREAD_REGISTERED, true);
    RefreshThreads();
  }

  // In per-thread mode the first thread of a pid also creates the process entry, under that
  // thread's name. For pid 400, thread 401 adds a thread and a process entry with two notices;
  // thread 402 then adds only its thread entry.
  int process = FindProcess(pid);
  if (process == -1) {
    if (registry.processCount >= MAX_PROCESSES) {
      Overflow(IDS_TOO_MANY_PROCESSES);
      return;
    }
    TraceEntry* entry = NewEntry(pid, 0, name, settings);
    if (!entry) return;
    if (AppendProcess(entry) < 0) {
      FreeTraceEntry(entry);
      return;
    }
    request->tid = 0;
    Announce(settings, pid, request, entry, IDS_PROCESS_REGISTERED, true);
    RefreshThreads();
  } else if (!PerThread(settings)) {
    request->tid = 0;
    Announce(settings, pid, request, registry.processes[process], IDS_ALREADY_REGISTERED, true);
    return;
  }

  // Manage Sessions offers Kill only for unregistered sessions: tell it.
  int session = FindSessionByPid(pid, nullptr);
  if (session != -1 && registry.sessions[session]->unregistered) {
    registry.sessions[session]->unregistered = false;
    RefreshSessions();
  }
}

void RemoveThread(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  // With tid 0 this takes the first thread of the process, whichever it is.
  int index = FindThread(pid, request->tid);
  if (index == -1) return;
  RemoveAnnouncedThread(settings, pid, request, index);
  RefreshThreads();
}

void StopProcess(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  StopProcessLocked(pid, request, settings);
}

bool KillRegisteredProcess(uint32_t pid, const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  const int index = FindProcess(pid);
  if (index == -1) return false;
  const TraceEntry* entry = registry.processes[index];
  KillProcess(static_cast<pid_t>(pid));  // its result is not looked at
  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  request->tid = 0;
  snprintf(request->text, sizeof request->text, "Killing %s (PID:%d)", entry->name,
           static_cast<int>(pid));
  AnnounceText(settings, pid, request.get(), entry, true, "kill");
  StopProcessLocked(pid, request.get(), settings);
  return true;
}

void RecordSession(uint32_t sessionId, uint32_t pid, const char* title) {
  MutexLock hold(&RegistryMutex);
  RecordSessionLocked(sessionId, pid, title);
}

void EndSession(uint32_t sessionId, uint16_t resultCode, const ServerSettings& settings) {
  MutexLock hold(&RegistryMutex);
  EndSessionLocked(sessionId, resultCode, settings);
}

bool StartSession(const char* program, const char* parameters, const char* title, int related,
                  int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  MutexLock hold(&RegistryMutex);
  // Checked before the start, so that no child runs that could not be recorded; a full table
  // refuses an independent program too.
  if (registry.sessionCount >= MAX_SESSIONS) {
    Overflow(IDS_TOO_MANY_SESSIONS);
    *error = SESSION_TABLE_FULL;
    return false;
  }
  uint32_t sessionId = 0;
  pid_t pid = 0;
  *error = SessionStart(program, parameters, related == 1, &sessionId, &pid);
  if (*error != 0) return false;
  // RecordSession would lock the mutex a second time, hence the helper. Values of `related` other
  // than 1 leave no record.
  if (related == 1) RecordSessionLocked(sessionId, static_cast<uint32_t>(pid), title);
  return true;
}
