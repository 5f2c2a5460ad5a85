#include "line_history.h"

#include <string.h>

#include <algorithm>

LineHistory& ServerHistory() {
  static LineHistory history;
  return history;
}

void RecordRing::push_back(const LineRecord& r) {
  if (count == cells.size()) {
    std::vector<LineRecord> grown;
    grown.reserve(std::max<size_t>(64, cells.size() * 2));
    for (size_t i = 0; i < count; ++i) grown.push_back((*this)[i]);
    grown.resize(grown.capacity());
    cells.swap(grown);
    head = 0;
  }
  cells[(head + count) % cells.size()] = r;
  ++count;
}

namespace {

// Big enough that a chunk holds many lines; one line's texts (at most about
// 4.4 KB) always fit.
constexpr size_t CHUNK_SIZE = 64 * 1024;

void DropOldest(LineHistory& h) EXCLUSIVE_LOCKS_REQUIRED(h.lock) {
  const LineRecord& oldest = h.lines.front();
  h.bytes -= size_t{oldest.length} + oldest.textLength + oldest.nameLength;
  h.lines.pop_front();
  // The oldest line's texts are in the first chunk that still has lines; a
  // chunk left without lines goes, unless it is the one being filled.
  for (LineHistory::Chunk& c : h.chunks) {
    if (c.lines == 0) continue;
    --c.lines;
    break;
  }
  size_t gone = 0;
  while (h.chunks.size() - gone > 1 && h.chunks[gone].lines == 0) ++gone;
  if (gone == 0) return;
  // One chunk of the usual size is kept for the next one, which then costs
  // no allocation.
  if (h.spare.data == nullptr && h.chunks.front().size == CHUNK_SIZE) {
    h.spare = std::move(h.chunks.front());
  }
  h.chunks.erase(h.chunks.begin(), h.chunks.begin() + static_cast<std::ptrdiff_t>(gone));
}

// Oldest lines out until `lines` more lines of `bytes` more bytes fit.
void Trim(LineHistory& h, size_t lines, size_t bytes) EXCLUSIVE_LOCKS_REQUIRED(h.lock) {
  while (!h.lines.empty() &&
         (h.lines.size() + lines > h.maxLines || h.bytes + bytes > h.maxBytes)) {
    DropOldest(h);
  }
}

// Room for `size` bytes at the end of the last chunk.
char* Room(LineHistory& h, size_t size) EXCLUSIVE_LOCKS_REQUIRED(h.lock) {
  if (h.chunks.empty() || h.chunks.back().size - h.chunks.back().used < size) {
    if (!h.chunks.empty() && h.chunks.back().lines == 0) h.chunks.pop_back();
    const size_t chunkSize = std::max(CHUNK_SIZE, size);
    if (chunkSize == CHUNK_SIZE && h.spare.data != nullptr) {
      h.chunks.push_back(std::move(h.spare));
      h.spare = LineHistory::Chunk{};
      h.chunks.back().used = 0;
      h.chunks.back().lines = 0;
    } else {
      h.chunks.push_back(
          LineHistory::Chunk{std::unique_ptr<char[]>(new char[chunkSize]), chunkSize, 0, 0});
    }
  }
  LineHistory::Chunk& c = h.chunks.back();
  char* at = c.data.get() + c.used;
  c.used += size;
  ++c.lines;
  return at;
}

void Put(char* to, const char* from, size_t n) {
  if (n > 0) memcpy(to, from, n);
}

void Append(LineHistory& h, const LineRecord& r) EXCLUSIVE_LOCKS_REQUIRED(h.lock) {
  const size_t size = size_t{r.length} + r.textLength + r.nameLength;
  if (size > h.maxBytes) return;  // could never be kept
  Trim(h, 1, size);
  char* at = Room(h, size);
  Put(at, r.bytes, r.length);
  Put(at + r.length, r.text, r.textLength);
  Put(at + r.length + r.textLength, r.name, r.nameLength);
  LineRecord kept = r;
  kept.bytes = at;
  kept.text = at + r.length;
  kept.name = at + r.length + r.textLength;
  h.lines.push_back(kept);
  h.bytes += size;
}

void Take(void* context, const LineRecord* lines, size_t count) {
  LineHistory& h = *static_cast<LineHistory*>(context);
  MutexLock hold(&h.lock);
  for (size_t i = 0; i < count; ++i) Append(h, lines[i]);
}

// The index of the first kept line with a seq at or above `seq`.
size_t IndexAtOrAfter(const LineHistory& h, uint64_t seq) EXCLUSIVE_LOCKS_REQUIRED(h.lock) {
  size_t low = 0;
  size_t high = h.lines.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (h.lines[mid].seq < seq) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The lines with after < seq <= until, at most `max`, a slice per hold.
std::vector<KeptLine> CopyBetween(LineHistory& h, uint64_t after, uint64_t until, size_t max)
    LOCKS_EXCLUDED(h.lock) {
  std::vector<KeptLine> out;
  while (after < until && out.size() < max) {
    MutexLock hold(&h.lock);
    size_t i = IndexAtOrAfter(h, after + 1);
    size_t n = 0;
    for (; i < h.lines.size() && h.lines[i].seq <= until && n < LINE_HISTORY_SLICE &&
           out.size() < max;
         ++i, ++n) {
      out.push_back(KeepLine(h.lines[i]));
    }
    if (n == 0) break;
    after = out.back().seq;
  }
  return out;
}

}  // namespace

KeptLine KeepLine(const LineRecord& r) {
  KeptLine k;
  k.bytes.assign(r.bytes, r.length);
  k.text.assign(r.text, r.textLength);
  k.name.assign(r.name, r.nameLength);
  k.pid = r.pid;
  k.tid = r.tid;
  k.kind = r.kind;
  k.flags = r.flags;
  k.monitored = r.monitored;
  k.timeNs = r.timeNs;
  k.stamp = r.stamp;
  k.seq = r.seq;
  k.request = r.request;
  return k;
}

LineConsumer HistoryConsumer(LineHistory& history) { return LineConsumer{&history, Take}; }

size_t SetHistoryLines(LineHistory& h, size_t lines) {
  MutexLock hold(&h.lock);
  h.maxLines = std::clamp(lines, LINE_HISTORY_MIN_LINES, LINE_HISTORY_MAX_LINES);
  Trim(h, 0, 0);
  return h.maxLines;
}

HistorySize HistoryNow(LineHistory& h) {
  MutexLock hold(&h.lock);
  if (h.lines.empty()) return HistorySize{0, 0, 0, 0};
  return HistorySize{h.lines.size(), h.bytes, h.lines.front().seq, h.lines.back().seq};
}

std::vector<KeptLine> HistoryLast(LineHistory& h, size_t count) {
  uint64_t after;
  uint64_t until;
  {
    MutexLock hold(&h.lock);
    if (h.lines.empty() || count == 0) return {};
    const size_t n = std::min(count, h.lines.size());
    after = h.lines[h.lines.size() - n].seq - 1;
    until = h.lines.back().seq;
  }
  return CopyBetween(h, after, until, count);
}

std::vector<KeptLine> HistoryAfter(LineHistory& h, uint64_t seq, size_t max) {
  uint64_t until;
  {
    MutexLock hold(&h.lock);
    if (h.lines.empty()) return {};
    until = h.lines.back().seq;
  }
  return CopyBetween(h, seq, until, max);
}

size_t VisitHistory(LineHistory& h, uint64_t from, bool forward,
                    const std::function<bool(const LineRecord&)>& visit) {
  size_t visited = 0;
  uint64_t next = from;
  for (;;) {
    MutexLock hold(&h.lock);
    if (h.lines.empty()) return visited;
    size_t i = IndexAtOrAfter(h, next);
    size_t n = 0;
    if (forward) {
      for (; i < h.lines.size() && n < LINE_HISTORY_VISIT_SLICE; ++i, ++n) {
        ++visited;
        if (!visit(h.lines[i])) return visited;
      }
      if (i >= h.lines.size()) return visited;
      next = h.lines[i].seq;
    } else {
      // The newest kept line at or before `next`.
      if (i >= h.lines.size() || h.lines[i].seq > next) {
        if (i == 0) return visited;
        --i;
      }
      for (;; --i) {
        ++visited;
        if (!visit(h.lines[i])) return visited;
        if (i == 0) return visited;
        if (++n == LINE_HISTORY_VISIT_SLICE) break;
      }
      next = h.lines[i - 1].seq;
    }
  }
}

bool VisitHistoryLine(LineHistory& h, uint64_t seq,
                      const std::function<void(const LineRecord&)>& visit) {
  MutexLock hold(&h.lock);
  const size_t i = IndexAtOrAfter(h, seq);
  if (i >= h.lines.size() || h.lines[i].seq != seq) return false;
  visit(h.lines[i]);
  return true;
}
