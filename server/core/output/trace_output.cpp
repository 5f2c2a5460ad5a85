#include "trace_output.h"

#include <string.h>
#include <time.h>

#include <algorithm>

#include "drop_counts.h"
#include "line_history.h"
#include "trace_format.h"
#include "window_iface.h"

// Never destroyed: a thread left to end with the process (a join that timed
// out) may still write through it while the process ends.
TraceOutput& ServerOutput() {
  static TraceOutput* out = [] {
    auto* o = new TraceOutput(ServerRegistry(), ServerSync());
    AddLineConsumer(*o, HistoryConsumer(ServerHistory()));
    return o;
  }();
  return *out;
}

namespace {

// Whatever remains of a file's batch buffer beyond this is given back after a
// batch; the records' buffer likewise.
constexpr size_t PENDING_KEPT_BYTES = 1u << 20;
constexpr size_t HELD_KEPT_LINES = 4096;

// An empty text of a record is "", never a null pointer.
const char* TextOf(std::string_view text) { return text.data() != nullptr ? text.data() : ""; }

bool InBatch(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(out.pendingMutex) {
  return out.batching && pthread_equal(out.batchThread, pthread_self());
}

void CountLost(TraceOutput& out, FileHandle handle, size_t lines) LOCKS_EXCLUDED(out.namesMutex) {
  if (lines == 0) return;
  std::string name;
  {
    MutexLock lock(&out.namesMutex);
    auto named = out.openNames.find(handle);
    if (named != out.openNames.end()) name = named->second;
  }
  CountLostLine(name, lines);
}

PendingFile* PendingFor(TraceOutput& out, FileHandle handle)
    EXCLUSIVE_LOCKS_REQUIRED(out.pendingMutex) {
  for (PendingFile& p : out.pendingFiles) {
    if (p.handle == handle) return &p;
  }
  return nullptr;
}

// One write of a slot's lines; the slot is free afterwards.
void FlushPending(TraceOutput& out, PendingFile* p) EXCLUSIVE_LOCKS_REQUIRED(out.pendingMutex) {
  if (!p->bytes.empty()) {
    std::size_t lost = 0;
    FileWriteLines(p->handle, p->bytes.data(), p->bytes.size(), &lost);
    CountLost(out, p->handle, lost);
    NoteTraceFileWritten(out.sync, p->handle);
    p->bytes.clear();
  }
  if (p->bytes.capacity() > PENDING_KEPT_BYTES) std::string().swap(p->bytes);
  p->handle = 0;
}

// The batch's lines for `handle` go out first: before the file is synced or
// closed, and before a line of another thread goes to it.
void FlushPendingFile(TraceOutput& out, FileHandle handle)
    EXCLUSIVE_LOCKS_REQUIRED(out.pendingMutex) {
  if (PendingFile* p = PendingFor(out, handle)) FlushPending(out, p);
}

// Every file of the batch is written; the batch's trace lines count for the
// sync rounds.
void FlushAllPending(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(out.pendingMutex) {
  for (PendingFile& p : out.pendingFiles) {
    if (p.handle != 0) FlushPending(out, &p);
  }
  if (out.pendingLines > 0) NoteTraceLinesWritten(out.sync, out.pendingLines);
  out.pendingLines = 0;
}

// The record of `d`, pointing at its texts; seq is set when it is handed on.
LineRecord RecordOf(const LineOrigin& origin, const LineDraft& d) {
  const uint8_t flags =
      d.kind == LineKind::Trace ? origin.flags : static_cast<uint8_t>(origin.flags & ~LINE_ECHO);
  return LineRecord{TextOf(d.bytes), static_cast<uint32_t>(d.bytes.size()),
                    TextOf(d.text),  static_cast<uint32_t>(d.text.size()),
                    TextOf(d.name),  static_cast<uint32_t>(d.name.size()),
                    d.pid,           d.tid,
                    d.kind,          static_cast<uint8_t>(flags | d.flags),
                    d.monitored,     origin.timeNs,
                    d.stamp,         0,
                    origin.request};
}

// Room for `n` more bytes at the end of the held texts: grows once, to what
// a batch needs, and is kept.
char* Reserve(HeldLines& held, size_t n) {
  if (held.capacity - held.used < n) {
    const size_t capacity = std::max(held.used + n, held.capacity * 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (held.used > 0) memcpy(grown.get(), held.bytes.get(), held.used);
    held.bytes = std::move(grown);
    held.capacity = capacity;
  }
  return held.bytes.get() + held.used;
}

void Append(HeldLines& held, std::string_view text) {
  if (text.empty()) return;
  memcpy(Reserve(held, text.size()), text.data(), text.size());
  held.used += text.size();
}

void Keep(HeldLines& held, const LineOrigin& origin, const LineDraft& d) {
  const size_t at = held.used;
  // A line made in LineRoom is in place already.
  if (held.bytes != nullptr && d.bytes.data() == held.bytes.get() + held.used) {
    held.used += d.bytes.size();
  } else {
    Append(held, d.bytes);
  }
  if (!d.textStays) Append(held, d.text);
  Append(held, d.name);
  held.lines.push_back(HeldLines::Line{at, !d.textStays, RecordOf(origin, d)});
}

// Numbers `count` records and gives them to every consumer.
void HandOn(TraceOutput& out, LineRecord* records, size_t count)
    LOCKS_EXCLUDED(out.consumersMutex) {
  if (count == 0) return;
  MutexLock lock(&out.consumersMutex);
  for (size_t i = 0; i < count; ++i) records[i].seq = ++out.lastSeq;
  for (const LineConsumer& c : out.consumers) c.take(c.context, records, count);
}

// ReleaseWindowPosts' callback: the next `count` records of the batch that
// ended, at their place among the posts.
void HandOnEnded(void* context, size_t count) {
  TraceOutput& out = *static_cast<TraceOutput*>(context);
  const size_t n = std::min(count, out.ended.lines.size() - out.endedNext);
  out.endedRecords.clear();
  for (size_t i = 0; i < n; ++i) {
    const HeldLines::Line& held = out.ended.lines[out.endedNext + i];
    LineRecord r = held.record;
    r.bytes = out.ended.bytes.get() + held.at;
    const char* after = r.bytes + r.length;
    if (held.textKept) {
      r.text = after;
      after += r.textLength;
    }
    r.name = after;
    out.endedRecords.push_back(r);
  }
  out.endedNext += n;
  HandOn(out, out.endedRecords.data(), n);
}

void Forget(HeldLines& held) {
  held.used = 0;
  held.lines.clear();
  if (held.capacity > PENDING_KEPT_BYTES) {
    held.bytes.reset();
    held.capacity = 0;
  }
  if (held.lines.capacity() > HELD_KEPT_LINES) std::vector<HeldLines::Line>().swap(held.lines);
}

}  // namespace

int64_t RealTimeNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t OriginCallNs(const LineOrigin& origin) {
  return (origin.flags & LINE_FINE_TIME) != 0 ? origin.timeNs : TRACE_NO_CALL_NS;
}

LineOrigin NewLineOrigin(TraceOutput& out, int64_t readNs, uint8_t flags) {
  return LineOrigin{&out, out.lastRequest.fetch_add(1, std::memory_order_relaxed) + 1,
                    readNs != 0 ? readNs : RealTimeNs(), flags};
}

void EmitLine(const LineOrigin& origin, const LineDraft& line) {
  TraceOutput& out = *origin.output;
  {
    MutexLock lock(&out.pendingMutex);
    if (InBatch(out)) {
      Keep(out.batchLines, origin, line);
      HoldLinePlace(1);
      return;
    }
  }
  LineRecord record = RecordOf(origin, line);
  HandOn(out, &record, 1);
}

char* LineRoom(TraceOutput& out, char* own) {
  MutexLock lock(&out.pendingMutex);
  if (!InBatch(out)) return own;
  return Reserve(out.batchLines, TRACE_FORMAT_ROOM);
}

void AddLineConsumer(TraceOutput& out, const LineConsumer& consumer) {
  MutexLock lock(&out.consumersMutex);
  out.consumers.push_back(consumer);
}

void RemoveLineConsumer(TraceOutput& out, const LineConsumer& consumer) {
  MutexLock lock(&out.consumersMutex);
  const auto same = [&](const LineConsumer& c) {
    return c.context == consumer.context && c.take == consumer.take;
  };
  out.consumers.erase(std::remove_if(out.consumers.begin(), out.consumers.end(), same),
                      out.consumers.end());
}

void BeginOutputBatch(TraceOutput& out) {
  {
    MutexLock lock(&out.pendingMutex);
    out.batching = true;
    out.batchThread = pthread_self();
  }
  HoldWindowPosts();
}

void EndOutputBatch(TraceOutput& out) {
  {
    MutexLock lock(&out.pendingMutex);
    out.batching = false;
    FlushAllPending(out);
    std::swap(out.ended, out.batchLines);
  }
  // The files have the batch's lines: now the window and the consumers may
  // see them, in the order they were made.
  out.endedNext = 0;
  ReleaseWindowPosts(HandOnEnded, &out);
  Forget(out.ended);
}

void FlushOutputBatch(TraceOutput& out) {
  EndOutputBatch(out);
  BeginOutputBatch(out);
}

void WriteTraceFileLine(TraceOutput& out, FileHandle handle, std::string_view line) {
  if (handle == 0) {
    CountLost(out, 0, 1);
    return;
  }
  MutexLock lock(&out.pendingMutex);
  if (InBatch(out)) {
    PendingFile* p = PendingFor(out, handle);
    if (p == nullptr) p = PendingFor(out, 0);
    if (p == nullptr) {
      out.pendingFiles.emplace_back();
      p = &out.pendingFiles.back();
    }
    p->handle = handle;
    p->bytes.append(line).push_back('\n');
    return;
  }
  FlushPendingFile(out, handle);
  // The line and its end in one write; a line of the template's size needs
  // no heap.
  char small[TRACE_LINE_MAX + 2];
  std::string large;
  char* bytes = small;
  if (line.size() + 1 > sizeof small) {
    large.resize(line.size() + 1);
    bytes = large.data();
  }
  if (!line.empty()) memcpy(bytes, line.data(), line.size());
  bytes[line.size()] = '\n';
  std::size_t lost = 0;
  FileWriteLines(handle, bytes, line.size() + 1, &lost);
  CountLost(out, handle, lost);
  NoteTraceFileWritten(out.sync, handle);
}

void CountTraceLine(TraceOutput& out) {
  {
    MutexLock lock(&out.pendingMutex);
    if (InBatch(out)) {
      ++out.pendingLines;
      return;
    }
  }
  NoteTraceLinesWritten(out.sync, 1);
}

void FlushTraceFileLines(TraceOutput& out, FileHandle handle) {
  MutexLock lock(&out.pendingMutex);
  FlushPendingFile(out, handle);
}

void NameTraceFile(TraceOutput& out, FileHandle handle, const char* name) {
  MutexLock lock(&out.namesMutex);
  out.openNames[handle] = name;
}

void ForgetTraceFileName(TraceOutput& out, FileHandle handle) {
  MutexLock lock(&out.namesMutex);
  out.openNames.erase(handle);
}

std::string OpenTraceFileName(TraceOutput& out, FileHandle handle) {
  MutexLock lock(&out.namesMutex);
  auto named = out.openNames.find(handle);
  return named != out.openNames.end() ? named->second : std::string();
}

GlobalTraceState GetGlobalTrace(TraceOutput& out) {
  MutexLock lock(&out.globalTraceMutex);
  return GlobalTraceState{out.globalTraceFile, out.globalTraceOn};
}

std::string GlobalTraceFileName(TraceOutput& out) {
  const FileHandle handle = GetGlobalTrace(out).globalTraceFile;
  return handle != 0 ? OpenTraceFileName(out, handle) : std::string();
}

bool WriteGlobalTraceLine(TraceOutput& out, std::string_view line) {
  MutexLock lock(&out.globalTraceMutex);
  if (!out.globalTraceOn || out.globalTraceFile == 0) return false;
  if (out.globalWriteHook) out.globalWriteHook(out.globalWriteHookContext);
  WriteTraceFileLine(out, out.globalTraceFile, line);
  return true;
}

void GlobalTraceLetGo(TraceOutput& out, FileHandle handle) {
  bool changed = false;
  {
    MutexLock lock(&out.globalTraceMutex);
    if (handle != 0 && out.globalTraceFile == handle) {
      out.globalTraceFile = 0;
      out.globalTraceOn = false;
      changed = true;
    }
  }
  if (changed) Window().postGlobalTraceChanged(Window().context);
}

void SetGlobalWriteHook(TraceOutput& out, GlobalWriteHook hook, void* context) {
  MutexLock lock(&out.globalTraceMutex);
  out.globalWriteHook = hook;
  out.globalWriteHookContext = context;
}
