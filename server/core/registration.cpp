#include "registration.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <mutex>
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


bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }
void Overflow(unsigned id) { Window().postOverflowNotice(Window().context, id); }

// Puts message `textId` into the request, formats the line for entry `index`,
// writes it to the trace files (unless `write` is false) and shows it.
void Announce(const ServerSettings& s, uint32_t pid, TraceRequest* request, int index,
              unsigned textId, bool write) {
  memset(request->text, 0, sizeof request->text);
  LoadResString(CurrentResources(), textId, request->text, sizeof request->text);
  std::string line = FormatTraceLine(request, pid, index, s);
  if (write) WriteTraceLine(pid, request->tid, line, s);
  Window().postLine(Window().context, std::move(line));
}

TraceEntry* NewEntry(uint32_t pid, uint32_t tid, const char* name, const ServerSettings& s) {
  TraceEntry* entry = NewTraceEntry(pid, tid, name);
  if (!entry) return nullptr;
  entry->traceFileName[0] = '\0';
  entry->traceFile = 0;
  entry->traceOn = false;
  entry->append = s.traceAppend != 0;
  entry->monitor = s.traceWatch != 0;
  return entry;
}

}  // namespace

void ReleaseEntryFile(TraceEntry* entry) {
  FileHandle handle = entry->traceFile;
  if (handle == 0) return;
  char name[REGISTRY_TEXT_SIZE];
  memcpy(name, entry->traceFileName, sizeof name);
  entry->traceOn = false;
  CloseTraceFile(handle, name, false);
  entry->traceFile = 0;
}

void RegisterSender(uint32_t pid, TraceRequest* request) {
  RegisterSender(pid, request, *CurrentSettings());
}

void RegisterSender(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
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
      Announce(settings, pid, request, found, IDS_ALREADY_REGISTERED, false);
      return;
    }
    TraceEntry* entry = NewEntry(pid, request->tid, name, settings);
    if (!entry) return;
    int index = AppendThread(entry);
    if (index < 0) {
      FreeTraceEntry(entry);
      return;
    }
    Announce(settings, pid, request, index, IDS_THREAD_REGISTERED, true);
    RefreshThreads();
  }

  int process = FindProcess(pid);
  if (process == -1) {
    if (registry.processCount >= MAX_PROCESSES) {
      Overflow(IDS_TOO_MANY_PROCESSES);
      return;
    }
    TraceEntry* entry = NewEntry(pid, 0, name, settings);
    if (!entry) return;
    int index = AppendProcess(entry);
    if (index < 0) {
      FreeTraceEntry(entry);
      return;
    }
    request->tid = 0;
    Announce(settings, pid, request, index, IDS_PROCESS_REGISTERED, true);
    RefreshThreads();
  } else if (!PerThread(settings)) {
    request->tid = 0;
    Announce(settings, pid, request, process, IDS_ALREADY_REGISTERED, true);
    return;
  }

  int session = FindSessionByPid(pid, nullptr);
  if (session != -1) registry.sessions[session]->unregistered = false;
}

void RemoveThread(uint32_t pid, TraceRequest* request) {
  RemoveThread(pid, request, *CurrentSettings());
}

void RemoveThread(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
  int index = FindThread(pid, request->tid);
  if (index == -1) return;
  Announce(settings, pid, request, index, IDS_THREAD_REMOVED, true);
  ReleaseEntryFile(registry.threads[index]);
  FreeTraceEntry(RemoveThreadAt(index));
  RefreshThreads();
}

void StopProcess(uint32_t pid, TraceRequest* request) {
  StopProcess(pid, request, *CurrentSettings());
}

void StopProcess(uint32_t pid, TraceRequest* request, const ServerSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
  if (PerThread(settings)) {
    for (int index = FindThread(pid, 0); index != -1; index = FindThread(pid, 0)) {
      request->tid = registry.threads[index]->tid;
      Announce(settings, pid, request, index, IDS_THREAD_REMOVED, true);
      ReleaseEntryFile(registry.threads[index]);
      FreeTraceEntry(RemoveThreadAt(index));
    }
  }
  int process = FindProcess(pid);
  if (process == -1) {
    RefreshThreads();
    return;
  }
  request->tid = 0;
  Announce(settings, pid, request, process, IDS_PROCESS_REMOVED, true);
  ReleaseEntryFile(registry.processes[process]);
  FreeTraceEntry(RemoveProcessAt(process));

  uint32_t sessionId = 0;
  if (FindSessionByPid(pid, &sessionId) != -1) {
    EndSession(sessionId, 0);
    RefreshSessions();
  }
  RefreshThreads();
}

void RecordSession(uint32_t sessionId, uint32_t pid, const char* title) {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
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

void EndSession(uint32_t sessionId, uint16_t resultCode) {
  EndSession(sessionId, resultCode, *CurrentSettings());
}

void EndSession(uint32_t sessionId, uint16_t resultCode, const ServerSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
  int index = FindSession(sessionId);
  if (index == -1) return;
  SessionEntry* entry = registry.sessions[index];
  uint32_t pid = entry->pid;
  size_t size = strlen(entry->title) + 20;
  std::unique_ptr<char[]> text(new char[size]);
  snprintf(text.get(), size, "%s (PID : %d)", entry->title, static_cast<int>(pid));
  Window().postSessionEnded(Window().context, std::string(text.get()), resultCode);
  FreeSessionEntry(RemoveSessionAt(index));

  std::unique_ptr<TraceRequest> request(new TraceRequest());
  request->stamp = CurrentDateTime();
  StopProcess(pid, request.get(), settings);
}

bool StartSession(const char* program, const char* parameters, const char* title, int related) {
  // Held from the check to the record, so that the end of a program that
  // finishes at once cannot be handled before its session is recorded.
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex);
  if (registry.sessionCount >= MAX_SESSIONS) {
    Overflow(IDS_TOO_MANY_SESSIONS);
    return false;
  }
  uint32_t sessionId = 0;
  pid_t pid = 0;
  if (SessionStart(program, parameters, related == 1, &sessionId, &pid) != 0) return false;
  if (related == 1) RecordSession(sessionId, static_cast<uint32_t>(pid), title);
  return true;
}
