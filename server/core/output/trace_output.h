// The trace output: where every line the server produces goes. One record,
// TraceOutput, holds the global trace file's state, the names of the open
// trace files, the running write batch and the line consumers; the trace
// files (trace_files.h) and the global file's switches (global_trace.h) work
// on it. A line goes one way: its producer (the dispatcher, the registry's
// operations, a dialog's kill) writes it through WriteTraceLine or
// WriteGlobalTraceLine to its files, then hands it to EmitLine, which gives
// it as one LineRecord (line_record.h) to every consumer: the view, the kept
// history, and whatever else reads the server's lines.
//
// The server has one (ServerOutput(), over ServerRegistry() and ServerSync(),
// feeding ServerHistory()); a test may make its own over its own registry and
// sync bookkeeping.
//
// Writing: outside a write batch every line is one write(2) that has reached
// the kernel when the call returns. Inside a batch (the dispatcher's,
// BeginOutputBatch) the lines are collected per file and each file is written
// once, with all its lines of the batch, at the end of the batch, and earlier
// only where order or a close needs it. Either way a file receives its lines
// in the order they were written, and a line that cannot be written whole
// leaves nothing of itself (it is counted, drop_counts.h). What "written" and
// "on disk" mean, and the syncs, are trace_sync.h's.
//
// Records: outside a batch EmitLine hands the record on at once; inside one
// it is kept, and handed on at the end of the batch after the batch's lines
// are in their files, at its place among the window's posts (window_iface.h),
// so that neither the view nor any other consumer sees a line that is not in
// its files yet, and the view's lines keep their order with the other posts.
// Records are numbered (seq) as they are handed on, so every consumer gets
// them in seq order, whichever thread made them.
//
// Locking (lock order in README.md): globalTraceMutex guards the global
// file's state; a line is written to it under it, and a close takes the
// handle away under it. The operations that change that state also hold
// RegistryMutex, taken first, because the global file shares files with the
// registry's entries; so the state does not change while a caller holds
// RegistryMutex. pendingMutex guards the running batch and is taken under
// either of those. namesMutex is a leaf. consumersMutex is held while
// consumers run; it may be taken under RegistryMutex (a dialog's kill hands
// its lines on inside its hold) and under nothing else of the output's.
#ifndef VRN_CORE_TRACE_OUTPUT_H
#define VRN_CORE_TRACE_OUTPUT_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files.h"
#include "line_record.h"
#include "mutex.h"
#include "registry.h"
#include "trace_sync.h"

// Tests: runs inside every global write that goes to the file, after the
// handle was taken and before the line is written, with globalTraceMutex
// held.
using GlobalWriteHook = void (*)(void* context);

// The lines of one file in the running batch. A slot with handle 0 is free.
struct PendingFile {
  FileHandle handle = 0;
  std::string bytes;
};

// Records kept until they are handed on: their texts in one buffer, so that a
// record costs no allocation of its own. A kept record's text pointers are
// set when it is handed on, from where its texts begin in `bytes` (its line,
// then its text unless that stays where it is, then its name). A trace line
// is formatted right here (LineRoom), so its bytes are not copied again.
struct HeldLines {
  struct Line {
    size_t at;
    bool textKept;  // its text was copied behind its bytes
    LineRecord record;
  };
  std::unique_ptr<char[]> bytes;
  size_t used = 0;
  size_t capacity = 0;
  std::vector<Line> lines;
};

struct TraceOutput {
  TraceOutput(Registry& r, TraceSync& s) : registry(r), sync(s) {}
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  // The registry whose entries share files with the global file, and the
  // bookkeeping that every write is noted in.
  Registry& registry;
  TraceSync& sync;

  // The global trace file ("TRACE NAME").
  Mutex globalTraceMutex;
  FileHandle globalTraceFile GUARDED_BY(globalTraceMutex) = 0;  // 0 when closed
  bool globalTraceOn GUARDED_BY(globalTraceMutex) = false;     // off with the file open is normal
  GlobalWriteHook globalWriteHook GUARDED_BY(globalTraceMutex) = nullptr;
  void* globalWriteHookContext GUARDED_BY(globalTraceMutex) = nullptr;

  // The names of the files the output opened, by handle: the name each file
  // was opened with, which is how sharing finds it (the global file too, as
  // "TRACE NAME" may change while it is open), and under which a lost line
  // is counted.
  Mutex namesMutex;
  std::unordered_map<FileHandle, std::string> openNames GUARDED_BY(namesMutex);

  // Names whose file is being opened or closed with RegistryMutex let go
  // (trace_files.h): nobody else opens or closes such a name until its
  // reservation ends (reservationEnded), so one name never has two handles
  // and a new open never truncates a file that is still getting its footer.
  struct Reservation {
    std::string name;
    const void* owner;  // the FileHold that made it
  };
  std::vector<Reservation> reservations GUARDED_BY(RegistryMutex);
  CondVar reservationEnded;

  // The running write batch: the lines per file in the order written, the
  // trace lines among them, its thread, and the records made in it.
  Mutex pendingMutex;
  std::vector<PendingFile> pendingFiles GUARDED_BY(pendingMutex);
  unsigned pendingLines GUARDED_BY(pendingMutex) = 0;
  bool batching GUARDED_BY(pendingMutex) = false;
  pthread_t batchThread GUARDED_BY(pendingMutex){};
  HeldLines batchLines GUARDED_BY(pendingMutex);

  // Who reads the lines, and the numbering of the records handed on.
  Mutex consumersMutex;
  std::vector<LineConsumer> consumers GUARDED_BY(consumersMutex);
  uint64_t lastSeq GUARDED_BY(consumersMutex) = 0;
  std::atomic<uint64_t> lastRequest{0};

  // The records of a batch that ended, while they are handed on: the thread
  // that ran the batch only.
  HeldLines ended;
  size_t endedNext = 0;
  std::vector<LineRecord> endedRecords;
};

// The server's, living until the process ends.
TraceOutput& ServerOutput();

// --- Records ---

// The unit of work that lines come from: a client's request, or an operation
// of the window. Its records share `request`; `timeNs` is when the server read
// the request (or began the operation), or with LINE_FINE_TIME in `flags` the
// time of the client's call. `flags` (LineFlags) go to its records; LINE_ECHO
// to its trace line only.
struct LineOrigin {
  TraceOutput* output;
  uint64_t request;
  int64_t timeNs;
  uint8_t flags;
};
// A new request number; `readNs` 0 takes the clock now.
LineOrigin NewLineOrigin(TraceOutput& out, int64_t readNs = 0, uint8_t flags = 0);
// The call's own CLOCK_REALTIME nanoseconds when the origin has them
// (LINE_FINE_TIME), else TRACE_NO_CALL_NS (trace_format.h): the formatter's
// callNs.
int64_t OriginCallNs(const LineOrigin& origin);
// CLOCK_REALTIME in nanoseconds.
int64_t RealTimeNs();

// A line to hand on; EmitLine copies what it keeps.
struct LineDraft {
  LineKind kind;
  std::string_view bytes;  // as the files got it
  std::string_view text;
  std::string_view name;
  uint32_t pid;
  uint32_t tid;
  bool monitored;
  VrnDateTime stamp;
  uint8_t flags = 0;  // LineFlags
  // `text` stays where it is until the batch has ended (a request's own
  // text, dispatch_request.h): the record points at it instead of a copy.
  bool textStays = false;
};

// Hands `line` to the consumers: at once outside a batch, at the end of the
// batch inside one (see above). Call it after the line was written to its
// files. The caller may hold RegistryMutex.
void EmitLine(const LineOrigin& origin, const LineDraft& line)
    LOCKS_EXCLUDED(origin.output->pendingMutex, origin.output->consumersMutex);

// Where the calling thread makes its next line (TRACE_FORMAT_ROOM bytes,
// trace_format.h): inside its batch, at the end of the batch's records, so
// that an EmitLine of a draft whose bytes begin there keeps them without a
// copy (valid until the thread's next write or EmitLine); outside a batch,
// `own` (the caller's buffer of that size).
char* LineRoom(TraceOutput& out, char* own) LOCKS_EXCLUDED(out.pendingMutex);

// Adds a consumer; from the next record on it gets every record. Any thread.
void AddLineConsumer(TraceOutput& out, const LineConsumer& consumer)
    LOCKS_EXCLUDED(out.consumersMutex);
// Removes the consumer with this context and take; when it returns, no call
// of it runs or will run. Not from within a consumer.
void RemoveLineConsumer(TraceOutput& out, const LineConsumer& consumer)
    LOCKS_EXCLUDED(out.consumersMutex);

// --- Batches ---

// The dispatcher's batches, on its thread: until EndOutputBatch, the lines
// this thread writes are kept per file, its records are kept, and so are its
// posts to the window (HoldWindowPosts). EndOutputBatch writes each file once
// (a write error costs only that file's lines, counted per file), counts the
// batch's trace lines for the sync rounds, then hands the posts and the
// records on in the order they were made. Lines of other threads meanwhile
// are written at once, each after what the batch holds for its file. A close,
// and a sync on close, write the batch's lines of that file first. Batches do
// not nest.
void BeginOutputBatch(TraceOutput& out) LOCKS_EXCLUDED(out.pendingMutex);
void EndOutputBatch(TraceOutput& out) LOCKS_EXCLUDED(out.pendingMutex, out.consumersMutex);
// EndOutputBatch and BeginOutputBatch: what came so far is written and handed
// on (before a command file that may read the trace files runs).
void FlushOutputBatch(TraceOutput& out) LOCKS_EXCLUDED(out.pendingMutex, out.consumersMutex);

// --- Writing, for the trace files and the global file ---

// One line (without its line end) through `handle`, noted for the next sync round: outside a batch a
// single write that has reached the kernel when this returns (after the lines
// a running batch holds for the same file); inside one, kept for the batch's
// write. Write errors are counted (LostTraceLines), not reported. The caller
// owns the handle's use (it holds the lock of whoever holds the handle).
void WriteTraceFileLine(TraceOutput& out, FileHandle handle, std::string_view line)
    LOCKS_EXCLUDED(out.pendingMutex);
// A trace line went to at least one file: it counts for the sync rounds.
void CountTraceLine(TraceOutput& out) LOCKS_EXCLUDED(out.pendingMutex);
// Writes what the running batch holds for `handle` (before it is closed).
void FlushTraceFileLines(TraceOutput& out, FileHandle handle) LOCKS_EXCLUDED(out.pendingMutex);
// The name a lost line of `handle` is counted under, from its open to its close.
void NameTraceFile(TraceOutput& out, FileHandle handle, const char* name)
    LOCKS_EXCLUDED(out.namesMutex);
void ForgetTraceFileName(TraceOutput& out, FileHandle handle) LOCKS_EXCLUDED(out.namesMutex);

// The name `handle` was opened with; "" for a handle the output did not open.
std::string OpenTraceFileName(TraceOutput& out, FileHandle handle) LOCKS_EXCLUDED(out.namesMutex);

// --- The global trace file's state and its line ---

struct GlobalTraceState {
  FileHandle globalTraceFile;  // open handle, 0 when the file is closed
  bool globalTraceOn;          // lines are written to it
};
// The state now (the title and check mark of the window).
GlobalTraceState GetGlobalTrace(TraceOutput& out) LOCKS_EXCLUDED(out.globalTraceMutex);
// The name the open global trace file was opened with ("TRACE NAME" at that
// moment; a later change of the setting applies from its next open); "" while
// it is closed. The title, the edit and print commands and the sharing of the
// file go by this name.
std::string GlobalTraceFileName(TraceOutput& out)
    LOCKS_EXCLUDED(out.globalTraceMutex, out.namesMutex);

// Writes `line` while global tracing is on and the file is open; true when it
// went to the file (a write error is not reported).
bool WriteGlobalTraceLine(TraceOutput& out, std::string_view line)
    LOCKS_EXCLUDED(out.globalTraceMutex);

// For the trace files, while the caller holds RegistryMutex (so the state
// cannot change meanwhile): the global file letting go of `handle` when it
// holds it (the file is closed by the caller), announced to the window.
void GlobalTraceLetGo(TraceOutput& out, FileHandle handle) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex)
    LOCKS_EXCLUDED(out.globalTraceMutex);

// Tests: `hook` as GlobalWriteHook says; nullptr removes it.
void SetGlobalWriteHook(TraceOutput& out, GlobalWriteHook hook, void* context)
    LOCKS_EXCLUDED(out.globalTraceMutex);

#endif  // VRN_CORE_TRACE_OUTPUT_H
