#include "dispatch_request.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "drop_counts.h"
#include "global_trace.h"
#include "process_end_notice.h"
#include "register_test.h"
#include "registration.h"
#include "registry.h"
#include "resource_module.h"
#include "settings.h"
#include "trace_files.h"
#include "trace_format.h"
#include "vrn_lost_report.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr size_t MARK_LINE_SIZE = 128;

bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }

// The mark's text of "TRACE MARK CHANGE", made in a buffer: with senders
// that take turns it comes with nearly every line.
void MarkSourceChange(DispatchState& d, const LineOrigin& origin, uint32_t pid,
                      const ClientRequest& request) {
  const uint32_t tid = request.tid;
  if (pid == d.lastPid && tid == d.lastTid) return;
  d.lastPid = pid;
  d.lastTid = tid;
  char format[MARK_LINE_SIZE];
  LoadResString(CurrentResources(), IDS_PROCESS_THREAD, format, sizeof format);
  char pidDigits[20];
  char tidDigits[20];
  const std::string_view values[] = {DecimalText(pid, pidDigits), DecimalText(tid, tidDigits)};
  char text[MARK_LINE_SIZE - 1];
  const std::string_view line(text, FillStringTableInto(text, sizeof text, format, values, 2));
  WriteGlobalTraceLine(*d.output, line);
  EmitLine(origin, LineDraft{LineKind::Mark, line, line, std::string_view(), pid, tid, true,
                             request.stamp, LINE_GLOBAL});
}

// A trace line is read where its request lies and formatted once, inside a
// batch right where its record keeps it (LineRoom); the files' batches take
// those bytes, and the record points at the request's text.
void HandleTrace(DispatchState& d, const LineOrigin& origin, const ServerSettings& s,
                 const ClientRequest& request) {
  const uint32_t pid = request.pid;
  if (s.traceMarkChange) MarkSourceChange(d, origin, pid, request);
  TraceOutput& out = *d.output;
  const size_t length = std::min<size_t>(request.textLength, VRN_TEXT_MAX);
  const TraceLineInput in{request.text, TraceMessageLength(request.text, length), request.tid,
                          request.stamp, OriginCallNs(origin)};
  char* room = LineRoom(out, d.line);
  MutexLock hold(&RegistryMutex);
  const TraceEntry* sender = FindSender(out.registry, s, pid, request.tid);
  const std::string_view line(room, FormatTraceLineInto(room, out.registry, in, pid, sender, s));
  const TraceLineRoute route = WriteTraceLine(out, s, sender, pid, request.tid, line);
  // A registration that failed leaves its thread unregistered: what such a
  // thread sends that no file takes is counted for its process.
  if (sender == nullptr && !route.filed) CountUnfiledLine(pid);
  const std::string_view name =
      sender != nullptr ? std::string_view(sender->name) : std::string_view();
  const std::string_view text(in.text, in.textLength);
  // The library's report of its lost lines is a trace message like any
  // other; its record says what it is (a region's record says so itself).
  const bool lost = request.lostReport || VrnIsLostReport(text.data(), text.size());
  const LineKind kind = lost ? LineKind::Lost : LineKind::Trace;
  EmitLine(origin, LineDraft{kind, line, text, name,
                             pid, request.tid, sender == nullptr || sender->monitor,
                             request.stamp, static_cast<uint8_t>(route.global ? LINE_GLOBAL : 0),
                             true});
}

// The file is opened with RegistryMutex let go (trace_files.h): the sender's
// entry is found again by its serial before the handle is stored.
void HandleOpenTrace(TraceOutput& out, const ServerSettings& s, uint32_t pid,
                     TraceRequest* request) {
  FileHold hold(out);
  TraceEntry* sender = FindSender(out.registry, s, pid, request->tid);
  if (sender == nullptr || sender->traceOn) return;
  OpenEntryTraceFile(hold, sender, request->text);
  RefreshThreads();
}

// The footer and the close follow once the lock is let go.
void HandleCloseTrace(TraceOutput& out, const ServerSettings& s, uint32_t pid,
                      TraceRequest* request) {
  FileHold hold(out);
  TraceEntry* sender = FindSender(out.registry, s, pid, request->tid);
  if (sender == nullptr) return;
  CloseEntryTraceFile(hold, sender);
  RefreshThreads();
}

enum class Switch { TraceOn, Append };

// RQ_TRACE_ON_OFF and RQ_APPEND_ON_OFF: exact, case-sensitive "TRUE" / "FALSE".
void HandleSwitch(TraceOutput& out, const ServerSettings& s, uint32_t pid, TraceRequest* request,
                  Switch which) {
  {
    MutexLock hold(&RegistryMutex);
    if (TraceEntry* sender = FindSender(out.registry, s, pid, request->tid)) {
      bool& flag = which == Switch::TraceOn ? sender->traceOn : sender->append;
      if (strcmp(request->text, "TRUE") == 0) flag = true;
      else if (strcmp(request->text, "FALSE") == 0) flag = false;
    }
  }
  RefreshThreads();
}

void HandleRegisterRun(DispatchState& d, const ServerSettings& s, uint32_t pid,
                       TraceRequest* request) {
  char fileName[REGISTRY_TEXT_SIZE];
  {
    MutexLock hold(&RegistryMutex);
    const TraceEntry* sender = FindSender(d.output->registry, s, pid, request->tid);
    if (sender == nullptr) return;
    memcpy(fileName, sender->traceFileName, sizeof fileName);
  }
  // The command may read the trace files, and may run for long: what came
  // before it is written and shown now.
  if (d.inBatch) FlushOutputBatch(*d.output);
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

void BeginDispatchBatch(DispatchState& d) {
  d.inBatch = true;
  BeginOutputBatch(*d.output);
}

void EndDispatchBatch(DispatchState& d) {
  d.inBatch = false;
  EndOutputBatch(*d.output);
}

bool DispatchElement(DispatchState& d, uint32_t code, uint32_t pid, unsigned char* data,
                     size_t length, bool truncated, int64_t readNs) {
  if (code == RQ_STOP_SERVER) return true;
  if (code == RQ_SESSION_ENDED) {
    if (length < sizeof(VrnSessionNotice) || truncated) return false;
    VrnSessionNotice notice;
    memcpy(&notice, data, sizeof notice);
    EndSession(NewLineOrigin(*d.output, readNs), notice.sessionId, notice.resultCode,
               *CurrentSettings());
    RefreshThreads();
    RefreshSessions();
    return false;
  }
  if (code == RQ_PROCESS_ENDED) {
    ProcessEndNotice notice;
    if (truncated || !ReadProcessEndNotice(pid, data, length, &notice)) {
      CountDrop(DROP_MALFORMED);
      return false;
    }
    ProcessEnded(NewLineOrigin(*d.output, readNs), notice.pid, notice.startTime,
                 *CurrentSettings());
    return false;
  }
  // Anything that is not exactly one record is dropped.
  if (truncated || length != VRN_REQUEST_SIZE) {
    CountDrop(DROP_MALFORMED);
    return false;
  }
  const TraceRequest* record = reinterpret_cast<const TraceRequest*>(data);
  const ClientRequest request{code,
                              pid,
                              record->tid,
                              record->stamp,
                              record->text,
                              static_cast<uint32_t>(strnlen(record->text, VRN_TEXT_MAX)),
                              readNs,
                              0,
                              false};
  DispatchClientRequest(d, request);
  return false;
}

void DispatchClientRequest(DispatchState& d, const ClientRequest& in) {
  // 11108 and every code without a meaning are dropped.
  if (!IsClientRequest(in.code)) {
    CountDrop(DROP_MALFORMED);
    return;
  }
  std::shared_ptr<const ServerSettings> snapshot = CurrentSettings();
  const ServerSettings& s = *snapshot;
  TraceOutput& out = *d.output;
  const LineOrigin origin = NewLineOrigin(out, in.timeNs, in.lineFlags);
  const uint32_t pid = in.pid;
  // A trace line reads its text where it lies; the other requests get theirs
  // as a NUL-ended record (names, file names, switches).
  if (in.code == RQ_TRACE) {
    HandleTrace(d, origin, s, in);
    return;
  }
  TraceRequest* request = &d.scratch;
  request->stamp = in.stamp;
  request->tid = in.tid;
  const size_t n = in.textLength < VRN_TEXT_MAX ? in.textLength : VRN_TEXT_MAX;
  memcpy(request->text, in.text, n);
  memset(request->text + n, 0, VRN_TEXT_SIZE - n);

  switch (in.code) {
    case RQ_REGISTER: RegisterSender(origin, pid, request, s); break;
    case RQ_DEREGISTER:
      if (PerThread(s)) RemoveThread(origin, pid, request, s);
      break;
    case RQ_OPEN_TRACE: HandleOpenTrace(out, s, pid, request); break;
    case RQ_CLOSE_TRACE: HandleCloseTrace(out, s, pid, request); break;
    case RQ_TRACE_ON_OFF: HandleSwitch(out, s, pid, request, Switch::TraceOn); break;
    case RQ_APPEND_ON_OFF: HandleSwitch(out, s, pid, request, Switch::Append); break;
    case RQ_STOP_PROCESS: StopProcess(origin, pid, request, s); break;
    // Carried out here, in queue order: the lines after "TRUE" reach the file.
    case RQ_DUMP_ON_OFF: SetGlobalTrace(out, strcmp(request->text, "TRUE") == 0); break;
    case RQ_DUMP_CLOSE: CloseGlobalTrace(out); break;
    case RQ_REGISTER_RUN: HandleRegisterRun(d, s, pid, request); break;
    default: break;
  }
}

void AnnounceEndedWriting(DispatchState& d, uint32_t pid, uint32_t records) {
  if (records == 0) return;
  CountEndedWriting(records);
  char format[MARK_LINE_SIZE];
  LoadResString(CurrentResources(),
                records == 1 ? IDS_LOST_ENDED_WRITING_ONE : IDS_LOST_ENDED_WRITING_MANY, format,
                sizeof format);
  std::string line = records == 1
                         ? FillStringTableText(format, {std::to_string(pid)})
                         : FillStringTableText(format, {std::to_string(records), std::to_string(pid)});
  if (line.size() > MARK_LINE_SIZE - 1) line.resize(MARK_LINE_SIZE - 1);
  WriteGlobalTraceLine(*d.output, line.c_str());
  EmitLine(NewLineOrigin(*d.output), LineDraft{LineKind::Lost, line, line, std::string_view(), pid,
                                               0, true, CurrentDateTime()});
}
