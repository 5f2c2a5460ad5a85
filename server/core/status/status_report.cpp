#include "status_report.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <vector>

#include "drop_counts.h"
#include "forward_status.h"
#include "registry.h"
#include "runtime_dir.h"
#include "settings.h"
#include "vrn_status.h"
#include "vrn_status_fields.h"
#include "vrn_version.h"

StatusCounters& ServerStatusCounters() {
  static StatusCounters counters;
  return counters;
}

namespace {

// "window": set once by start-up, read by the status thread.
std::atomic<const char*> windowState{nullptr};

// What the report needs of an entry, copied under the registry's lock.
struct EntryCopy {
  uint32_t pid;
  uint32_t tid;
  bool traceOn;
  bool append;
  bool monitor;
  std::string file;
  std::string name;
};

struct SessionCopy {
  uint32_t sessionId;
  uint32_t pid;
  std::string title;
};

EntryCopy CopyEntry(const TraceEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  return {e.pid, e.tid, e.traceOn, e.append, e.monitor, e.traceFile ? e.traceFileName : "", e.name};
}

void Line(std::string* out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) *out += '\t';
    *out += f;
    first = false;
  }
  *out += '\n';
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

void AddGlobal(TraceOutput& output, std::string* out) {
  const auto settings = CurrentSettings();
  const GlobalTraceState g = GetGlobalTrace(output);
  const char* global = g.globalTraceFile == 0 ? "closed" : g.globalTraceOn ? "on" : "off";
  // The open file by the name it was opened with; "TRACE NAME" names the
  // file of its next open.
  const std::string name = g.globalTraceFile != 0 ? GlobalTraceFileName(output) : settings->traceName;
  Line(out, {"global", global, EscapeStatusField(name.c_str()), settings->traceDump ? "1" : "0",
             settings->traceUnknown ? "1" : "0"});
}

}  // namespace

void SetStatusWindow(const char* state) { windowState.store(state); }

std::string GlobalStatusRecord(TraceOutput& output) {
  std::string out;
  AddGlobal(output, &out);
  return out;
}

bool RegisterStatusCounter(StatusCounters& c, const char* name, StatusCounterRead read) {
  MutexLock hold(&c.lock);
  if (c.count == MAX_STATUS_COUNTERS || name == nullptr || read == nullptr) return false;
  c.counters[c.count++] = {name, read};
  return true;
}

std::string EscapeStatusField(const char* text) { return EscapeStatusText(text ? text : ""); }

std::string BuildStatusReport(TraceOutput& output, StatusCounters& c, const std::string& started) {
  std::vector<EntryCopy> processes;
  std::vector<EntryCopy> threads;
  std::vector<SessionCopy> sessions;
  {
    const Registry& registry = output.registry;
    MutexLock hold(&RegistryMutex);
    for (int i = 0; i < registry.processCount; ++i)
      if (registry.processes[i]) processes.push_back(CopyEntry(*registry.processes[i]));
    for (int i = 0; i < registry.threadCount; ++i)
      if (registry.threads[i]) threads.push_back(CopyEntry(*registry.threads[i]));
    for (int i = 0; i < registry.sessionCount; ++i) {
      const SessionEntry* s = registry.sessions[i];
      if (s) sessions.push_back({s->sessionId, s->pid, s->title});
    }
  }
  const auto settings = CurrentSettings();

  std::string out;
  Line(&out, {"format", std::to_string(VRN_STATUS_FORMAT)});
  Line(&out, {"version", EscapeStatusField(VRN_VERSION)});
  Line(&out, {"pid", std::to_string(getpid())});
  Line(&out, {"started", EscapeStatusField(started.c_str())});
  Line(&out, {"home", EscapeStatusField(settings->homeDirectory)});
  Line(&out, {"runtime", EscapeStatusField(RuntimeDirPath().c_str())});
  Line(&out, {"filemode", settings->fileMode == 0 ? "thread" : "process"});
  if (const char* window = windowState.load()) Line(&out, {"window", window});
  AddGlobal(output, &out);
  AppendForwardStatus(&out);
  {
    MutexLock hold(&c.lock);
    for (int i = 0; i < c.count; ++i)
      Line(&out, {"counter", EscapeStatusField(c.counters[i].name),
                  std::to_string(c.counters[i].read())});
  }
  for (const EntryCopy& p : processes)
    Line(&out, {"process", std::to_string(p.pid), OnOff(p.traceOn), EscapeStatusField(p.file.c_str()),
                EscapeStatusField(p.name.c_str()), OnOff(p.append), OnOff(p.monitor)});
  for (const EntryCopy& t : threads)
    Line(&out, {"thread", std::to_string(t.pid), std::to_string(t.tid), OnOff(t.traceOn),
                EscapeStatusField(t.file.c_str()), EscapeStatusField(t.name.c_str()), OnOff(t.append),
                OnOff(t.monitor)});
  for (const SessionCopy& s : sessions)
    Line(&out, {"session", std::to_string(s.sessionId), std::to_string(s.pid),
                EscapeStatusField(s.title.c_str())});
  for (const UnfiledLines& u : UnfiledTraceLines())
    Line(&out, {"unfiled", std::to_string(u.pid), std::to_string(u.count)});
  Line(&out, {"end"});
  return out;
}
