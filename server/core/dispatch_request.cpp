#include "dispatch_request.h"

#include <string.h>

#include <memory>
#include <string>

#include "drop_counts.h"
#include "global_trace.h"
#include "register_test.h"
#include "registration.h"
#include "registry.h"
#include "resource_module.h"
#include "settings.h"
#include "status_follow.h"
#include "trace_files.h"
#include "trace_format.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr size_t MARK_LINE_SIZE = 128;

// The last sender of a trace request, for the source-change mark. Used by
// the dispatcher thread only (and ResetDispatchState before it starts).
uint32_t lastPid = 0;
uint32_t lastTid = 0;

// A batch runs on this thread.
thread_local bool inBatch = false;

bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }

// Fills the numeric conversions of a string-table text with `first` and
// `second`, in order. Only %lu, %u, %ld, %d and %% are understood; any other
// character, a percent sign included, is copied as it is, so a text from the
// resource module can never make this read arguments that are not there.
std::string FillNumbers(const char* format, unsigned long first, unsigned long second) {
  std::string out;
  unsigned long values[2] = {first, second};
  int used = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    size_t skip = 0;
    if (p[0] == '%') {
      if ((p[1] == 'l' && (p[2] == 'u' || p[2] == 'd'))) skip = 3;
      else if (p[1] == 'u' || p[1] == 'd') skip = 2;
    }
    if (skip && used < 2) {
      out += std::to_string(values[used++]);
      p += skip - 1;
    } else {
      out += *p;
    }
  }
  return out;
}

void MarkSourceChange(uint32_t pid, uint32_t tid) {
  if (pid == lastPid && tid == lastTid) return;
  lastPid = pid;
  lastTid = tid;
  char format[MARK_LINE_SIZE];
  LoadResString(CurrentResources(), IDS_PROCESS_THREAD, format, sizeof format);
  std::string line = FillNumbers(format, pid, tid);
  if (line.size() > MARK_LINE_SIZE - 1) line.resize(MARK_LINE_SIZE - 1);
  WriteGlobalTraceLine(line.c_str());
  FollowLine({"mark", CurrentDateTime(), pid, tid, "", line, line});
  Window().postLine(Window().context, std::move(line));
}

// The name $N shows for `sender`, as FormatTraceLine finds it.
std::string ShownName(const ServerSettings& s, const TraceEntry* sender, uint32_t pid)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  if (sender) return sender->name;
  const int process = PerThread(s) ? FindProcess(pid) : -1;
  return process >= 0 ? registry.processes[process]->name : UNREGISTERED_NAME;
}

void HandleTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  if (s.traceMarkChange) MarkSourceChange(pid, request->tid);
  MutexLock hold(&RegistryMutex);
  const TraceEntry* sender = FindSender(s, pid, request->tid);
  std::string line = FormatTraceLine(request, pid, sender, s);
  WriteTraceLine(s, sender, pid, request->tid, line);
  FollowLine({TraceTextKind(request->text), request->stamp, pid, request->tid, ShownName(s, sender, pid),
              request->text, line});
  if (sender == nullptr || sender->monitor) Window().postLine(Window().context, std::move(line));
}

void HandleOpenTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* sender = FindSender(s, pid, request->tid);
  if (sender == nullptr || sender->traceOn) return;
  OpenEntryTraceFile(sender, request->text);
  RefreshThreads();
}

void HandleCloseTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* sender = FindSender(s, pid, request->tid);
  if (sender == nullptr) return;
  CloseEntryTraceFile(sender);
  RefreshThreads();
}

// RQ_TRACE_ON_OFF and RQ_APPEND_ON_OFF: exact, case-sensitive "TRUE" / "FALSE".
void HandleSwitch(const ServerSettings& s, uint32_t pid, TraceRequest* request,
                  bool TraceEntry::*flag) {
  {
    MutexLock hold(&RegistryMutex);
    if (TraceEntry* sender = FindSender(s, pid, request->tid)) {
      if (strcmp(request->text, "TRUE") == 0) sender->*flag = true;
      else if (strcmp(request->text, "FALSE") == 0) sender->*flag = false;
    }
  }
  RefreshThreads();
}

void HandleRegisterRun(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  char fileName[REGISTRY_TEXT_SIZE];
  {
    MutexLock hold(&RegistryMutex);
    const TraceEntry* sender = FindSender(s, pid, request->tid);
    if (sender == nullptr) return;
    memcpy(fileName, sender->traceFileName, sizeof fileName);
  }
  // The command may read the trace files, and may run for long: what came
  // before it is written and shown now.
  if (inBatch) {
    FlushTraceWrites();
    ReleaseWindowPosts();
    HoldWindowPosts();
  }
  RunRegisterTest(request->text, fileName, s);
}

bool IsClientRequest(uint32_t code) {
  switch (code) {
    case RQ_REGISTER: case RQ_DEREGISTER: case RQ_TRACE: case RQ_OPEN_TRACE:
    case RQ_CLOSE_TRACE: case RQ_TRACE_ON_OFF: case RQ_APPEND_ON_OFF: case RQ_STOP_PROCESS:
    case RQ_DUMP_ON_OFF: case RQ_DUMP_CLOSE: case RQ_REGISTER_RUN:
      return true;
    default:
      return false;
  }
}

}  // namespace

void BeginDispatchBatch() {
  inBatch = true;
  BeginTraceWriteBatch();
  HoldWindowPosts();
}

void EndDispatchBatch() {
  inBatch = false;
  EndTraceWriteBatch();
  ReleaseWindowPosts();
}

void ResetDispatchState() {
  lastPid = 0;
  lastTid = 0;
}

bool DispatchElement(uint32_t code, uint32_t pid, unsigned char* data, size_t length,
                     bool truncated) {
  std::shared_ptr<const ServerSettings> snapshot = CurrentSettings();
  const ServerSettings& s = *snapshot;

  if (code == RQ_STOP_SERVER) {
    Window().postQuit(Window().context);
    return true;
  }
  if (code == RQ_SESSION_ENDED) {
    if (length < sizeof(VrnSessionNotice) || truncated) return false;
    VrnSessionNotice notice;
    memcpy(&notice, data, sizeof notice);
    EndSession(notice.sessionId, notice.resultCode, s);
    RefreshThreads();
    RefreshSessions();
    return false;
  }
  // 11108 and every code without a meaning are dropped, and so is anything
  // that is not exactly one record.
  if (!IsClientRequest(code) || truncated || length != VRN_REQUEST_SIZE) {
    CountDrop(DROP_MALFORMED);
    return false;
  }
  TraceRequest* request = reinterpret_cast<TraceRequest*>(data);
  request->text[VRN_TEXT_SIZE - 1] = '\0';

  switch (code) {
    case RQ_REGISTER: RegisterSender(pid, request, s); break;
    case RQ_DEREGISTER:
      if (PerThread(s)) RemoveThread(pid, request, s);
      break;
    case RQ_TRACE: HandleTrace(s, pid, request); break;
    case RQ_OPEN_TRACE: HandleOpenTrace(s, pid, request); break;
    case RQ_CLOSE_TRACE: HandleCloseTrace(s, pid, request); break;
    case RQ_TRACE_ON_OFF: HandleSwitch(s, pid, request, &TraceEntry::traceOn); break;
    case RQ_APPEND_ON_OFF: HandleSwitch(s, pid, request, &TraceEntry::append); break;
    case RQ_STOP_PROCESS: StopProcess(pid, request, s); break;
    // Carried out here, in queue order: the lines after "TRUE" reach the file.
    case RQ_DUMP_ON_OFF: SetGlobalTrace(strcmp(request->text, "TRUE") == 0); break;
    case RQ_DUMP_CLOSE: CloseGlobalTrace(); break;
    case RQ_REGISTER_RUN: HandleRegisterRun(s, pid, request); break;
    default: break;
  }
  return false;
}
