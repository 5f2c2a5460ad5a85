#include "status_report.h"

#include <stdio.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

#include "registry.h"
#include "runtime_dir.h"
#include "settings.h"
#include "vrn_status.h"
#include "vrn_version.h"

StatusCounters& ServerStatusCounters() {
  static StatusCounters counters;
  return counters;
}

namespace {

// What the report needs of an entry, copied under the registry's lock.
struct EntryCopy {
  uint32_t pid;
  uint32_t tid;
  bool traceOn;
  std::string file;
  std::string name;
};

struct SessionCopy {
  uint32_t sessionId;
  uint32_t pid;
  std::string title;
};

EntryCopy CopyEntry(const TraceEntry& e) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  return {e.pid, e.tid, e.traceOn, e.traceFile ? e.traceFileName : "", e.name};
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

}  // namespace

bool RegisterStatusCounter(StatusCounters& c, const char* name, StatusCounterRead read) {
  MutexLock hold(&c.lock);
  if (c.count == MAX_STATUS_COUNTERS || name == nullptr || read == nullptr) return false;
  c.counters[c.count++] = {name, read};
  return true;
}

std::string EscapeStatusField(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char hex[5];
          snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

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
  const GlobalTraceState g = GetGlobalTrace(output);
  const char* global = g.globalTraceFile == 0 ? "closed" : g.globalTraceOn ? "on" : "off";

  std::string out;
  Line(&out, {"format", std::to_string(VRN_STATUS_FORMAT)});
  Line(&out, {"version", EscapeStatusField(VRN_VERSION)});
  Line(&out, {"pid", std::to_string(getpid())});
  Line(&out, {"started", EscapeStatusField(started.c_str())});
  Line(&out, {"home", EscapeStatusField(settings->homeDirectory)});
  Line(&out, {"runtime", EscapeStatusField(RuntimeDirPath().c_str())});
  Line(&out, {"filemode", settings->fileMode == 0 ? "thread" : "process"});
  // The open global file by the name it was opened with.
  const std::string globalName = g.globalTraceFile != 0 ? GlobalTraceFileName(output) : settings->traceName;
  Line(&out, {"global", global, EscapeStatusField(globalName.c_str())});
  {
    MutexLock hold(&c.lock);
    for (int i = 0; i < c.count; ++i)
      Line(&out, {"counter", EscapeStatusField(c.counters[i].name),
                  std::to_string(c.counters[i].read())});
  }
  for (const EntryCopy& p : processes)
    Line(&out, {"process", std::to_string(p.pid), p.traceOn ? "on" : "off",
                EscapeStatusField(p.file.c_str()), EscapeStatusField(p.name.c_str())});
  for (const EntryCopy& t : threads)
    Line(&out, {"thread", std::to_string(t.pid), std::to_string(t.tid), t.traceOn ? "on" : "off",
                EscapeStatusField(t.file.c_str()), EscapeStatusField(t.name.c_str())});
  for (const SessionCopy& s : sessions)
    Line(&out, {"session", std::to_string(s.sessionId), std::to_string(s.pid),
                EscapeStatusField(s.title.c_str())});
  Line(&out, {"end"});
  return out;
}
