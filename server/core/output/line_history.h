// The kept history: the newest lines the server produced, owned copies of
// their records (line_record.h), for whoever needs more than the view shows.
// It is a consumer of the trace output; the server's (ServerHistory()) is fed
// by ServerOutput() from the start.
//
// Bounds: at most a line count (LINE_HISTORY_DEFAULT_LINES until set, between
// LINE_HISTORY_MIN_LINES and LINE_HISTORY_MAX_LINES) and a byte bound on the
// kept text (a line's bytes, text and name; LINE_HISTORY_MAX_BYTES unless a
// test makes a smaller one). When a new line would pass either bound, the
// oldest lines go first.
//
// Locking: the history's own `lock` guards all of it, a leaf lock. The
// dispatcher appends a batch's records under one hold. Readers copy under it
// in slices of LINE_HISTORY_SLICE lines, so that a reader of many lines holds
// the dispatcher up for one slice at a time; lines that go out of the history
// between two slices are skipped (the copies stay in seq order; a jump in seq
// shows the gap).
#ifndef VRN_CORE_LINE_HISTORY_H
#define VRN_CORE_LINE_HISTORY_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line_record.h"
#include "mutex.h"

constexpr size_t LINE_HISTORY_MIN_LINES = 300;
constexpr size_t LINE_HISTORY_MAX_LINES = 1000000;
constexpr size_t LINE_HISTORY_DEFAULT_LINES = 10000;
constexpr size_t LINE_HISTORY_MAX_BYTES = size_t{256} << 20;
constexpr size_t LINE_HISTORY_SLICE = 512;
// Records visited per hold of the lock (VisitHistory): about a millisecond
// of matching, so that a search over a million lines holds the dispatcher up
// for a millisecond at a time.
constexpr size_t LINE_HISTORY_VISIT_SLICE = 8192;

// One line as a reader gets it: every field of its record, the texts owned.
struct KeptLine {
  std::string bytes;
  std::string text;
  std::string name;
  uint32_t pid = 0;
  uint32_t tid = 0;
  LineKind kind = LineKind::Trace;
  uint8_t flags = 0;
  bool monitored = false;
  int64_t timeNs = 0;
  VrnDateTime stamp{};
  uint64_t seq = 0;
  uint64_t request = 0;
};

// An owned copy of `record`.
KeptLine KeepLine(const LineRecord& record);

// The kept records, oldest first, in a ring that grows when full and never
// gives its room back, so that a history that is full lets its oldest line go
// and takes a new one without the heap.
struct RecordRing {
  std::vector<LineRecord> cells;
  size_t head = 0;  // the oldest
  size_t count = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  LineRecord& operator[](size_t i) { return cells[(head + i) % cells.size()]; }
  const LineRecord& operator[](size_t i) const { return cells[(head + i) % cells.size()]; }
  LineRecord& front() { return (*this)[0]; }
  LineRecord& back() { return (*this)[count - 1]; }
  void pop_front() {
    head = (head + 1) % cells.size();
    --count;
  }
  void push_back(const LineRecord& r);
};

struct LineHistory {
  explicit LineHistory(size_t byteBound = LINE_HISTORY_MAX_BYTES) : maxBytes(byteBound) {}
  LineHistory(const LineHistory&) = delete;
  LineHistory& operator=(const LineHistory&) = delete;

  // The texts of consecutive lines, so that a line costs no allocation; a
  // kept line is its record with its texts in a chunk.
  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t size;
    size_t used;
    size_t lines;  // kept lines whose texts are here
  };

  Mutex lock;
  RecordRing lines GUARDED_BY(lock);  // oldest first
  // Oldest first; a chunk that has gone is kept as `spare` for the next one.
  std::vector<Chunk> chunks GUARDED_BY(lock);
  Chunk spare GUARDED_BY(lock){};
  size_t bytes GUARDED_BY(lock) = 0;        // text of the kept lines
  size_t maxLines GUARDED_BY(lock) = LINE_HISTORY_DEFAULT_LINES;
  const size_t maxBytes;
};

// The server's, living until the process ends.
LineHistory& ServerHistory();

// The consumer that feeds `history` (AddLineConsumer, trace_output.h).
LineConsumer HistoryConsumer(LineHistory& history);

// Sets the line bound, held to LINE_HISTORY_MIN_LINES..LINE_HISTORY_MAX_LINES;
// lines beyond it go at once. Returns the bound in force.
size_t SetHistoryLines(LineHistory& history, size_t lines) LOCKS_EXCLUDED(history.lock);

// What is kept now.
struct HistorySize {
  size_t lines;
  size_t bytes;
  uint64_t firstSeq;  // 0 when empty
  uint64_t lastSeq;
};
HistorySize HistoryNow(LineHistory& history) LOCKS_EXCLUDED(history.lock);

// The newest `count` lines kept when the call begins (fewer when fewer are
// kept), oldest first.
std::vector<KeptLine> HistoryLast(LineHistory& history, size_t count) LOCKS_EXCLUDED(history.lock);
// The lines after `seq` kept when the call begins, oldest first, at most
// `max`; when some after `seq` have gone already, from the oldest kept.
std::vector<KeptLine> HistoryAfter(LineHistory& history, uint64_t seq, size_t max = SIZE_MAX)
    LOCKS_EXCLUDED(history.lock);


// --- Reading in place, for readers that look at many lines and keep few ---
//
// `visit` runs under the history's lock with the kept record itself: it
// must not block, take a lock or call into the history, and copies what it
// keeps (the record's pointers are valid only during the call).

// Visits the kept lines from seq `from` on (the first kept one after it when
// `from` is gone), towards newer lines when `forward`, else towards older
// ones (from the newest kept one at or before `from`), one slice of
// LINE_HISTORY_VISIT_SLICE per hold, until `visit` returns false or no line
// is left. Lines that go out of the history between two holds are skipped;
// lines that come meanwhile are visited when going forward. Returns how many
// were visited.
size_t VisitHistory(LineHistory& history, uint64_t from, bool forward,
                    const std::function<bool(const LineRecord&)>& visit) LOCKS_EXCLUDED(history.lock);
// Visits the line of seq `seq`; false (and no call) when it is not kept.
bool VisitHistoryLine(LineHistory& history, uint64_t seq,
                      const std::function<void(const LineRecord&)>& visit) LOCKS_EXCLUDED(history.lock);

#endif  // VRN_CORE_LINE_HISTORY_H