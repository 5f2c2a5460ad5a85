#include "status_follow.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>

#include "vrn_status_fields.h"

// Never destroyed: the dispatcher may still hand lines on while the process
// ends after a join that timed out.
LineFeed& ServerFeed() {
  static LineFeed* feed = new LineFeed;
  return *feed;
}

namespace {

// History lines copied per call while the kept lines are looked for.
constexpr size_t KEPT_SLICE = 4096;

std::string_view NameOf(const LineRecord& r) { return std::string_view(r.name, r.nameLength); }

size_t TextsOf(const LineRecord& r) { return size_t{r.length} + r.textLength + r.nameLength; }

void Queue(FollowQueue& q, const LineRecord& r) {
  const size_t size = TextsOf(r);
  if (q.lines.size() >= FOLLOW_QUEUE_LINES || q.texts.size() + size > FOLLOW_QUEUE_BYTES) {
    ++q.lostAfter;
    return;
  }
  q.lines.push_back(FollowQueue::Line{q.texts.size(), r, q.lostAfter});
  q.lostAfter = 0;
  q.texts.append(r.bytes, r.length).append(r.text, r.textLength).append(r.name, r.nameLength);
}

void Take(void* context, const LineRecord* lines, size_t count) {
  LineFeed& feed = *static_cast<LineFeed*>(context);
  bool queued = false;
  void (*wake)(void*) = nullptr;
  void* wakeContext = nullptr;
  {
    MutexLock hold(&feed.lock);
    if (count > 0) feed.lastSeq = lines[count - 1].seq;
    for (Follower* f : feed.followers) {
      MutexLock queue(&f->lock);
      for (size_t i = 0; i < count; ++i) {
        if (!FollowFilterPasses(f->filter, lines[i])) continue;
        Queue(f->queue, lines[i]);
        queued = true;
      }
    }
    wake = feed.wake;
    wakeContext = feed.wakeContext;
  }
  if (!queued) return;
  feed.pending.store(true);
  // One wake-up per sleep of the status thread, not one per batch.
  if (feed.sleeping.exchange(false) && wake != nullptr) wake(wakeContext);
}

bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

// A kept line as a record, pointing at its texts.
LineRecord RecordOf(const KeptLine& k) {
  return LineRecord{k.bytes.data(), static_cast<uint32_t>(k.bytes.size()),
                    k.text.data(),  static_cast<uint32_t>(k.text.size()),
                    k.name.data(),  static_cast<uint32_t>(k.name.size()),
                    k.pid,          k.tid,
                    k.kind,         k.flags,
                    k.monitored,    k.timeNs,
                    k.stamp,        k.seq,
                    k.request};
}

// The history's lines up to `through` that pass `filter`, the last `kept` of
// them (-1: all), oldest first.
std::deque<KeptLine> KeptLines(LineHistory& history, const FollowRequest& request, uint64_t through) {
  std::deque<KeptLine> found;
  if (request.kept == 0 || through == 0) return found;
  const FollowFilter& filter = request.filter;
  uint64_t after = 0;
  // Every record goes to the history, so without a filter the last N are
  // the N seqs before the end; a filter has to look at them all.
  if (request.kept > 0 && !filter.byName && !filter.byPid && !filter.byTid) {
    const uint64_t n = static_cast<uint64_t>(request.kept);
    after = through > n ? through - n : 0;
  }
  for (;;) {
    std::vector<KeptLine> slice = HistoryAfter(history, after, KEPT_SLICE);
    if (slice.empty()) break;
    for (KeptLine& line : slice) {
      if (line.seq > through) return found;
      if (!FollowFilterPasses(filter, RecordOf(line))) continue;
      found.push_back(std::move(line));
      if (request.kept > 0 && found.size() > static_cast<size_t>(request.kept)) found.pop_front();
    }
    after = slice.back().seq;
  }
  return found;
}

void AppendGap(uint64_t lost, std::string* out) {
  *out += "lost\t";
  *out += std::to_string(lost);
  *out += '\n';
}

// The local time of `seconds` since the epoch; the last one is kept, since a
// flood asks for the same second many times.
bool LocalTime(time_t seconds, tm* local) {
  thread_local time_t lastSeconds = 0;
  thread_local tm last{};
  thread_local bool valid = false;
  if (!valid || seconds != lastSeconds) {
    valid = localtime_r(&seconds, &last) != nullptr;
    lastSeconds = seconds;
  }
  *local = last;
  return valid;
}

// `value` in `width` decimal digits at least, appended to `out` (the time
// goes out once per line, and printf is the status thread's main cost in a
// flood).
void AppendNumber(unsigned long value, int width, std::string* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 24);
  for (int i = n; i < width; ++i) *out += '0';
  while (n > 0) *out += digits[--n];
}

// "+hh:mm" or "-hh:mm" for `eastSeconds` east of UTC (a client's stamp may
// claim any offset: held to two digits of hours).
void AppendOffset(long eastSeconds, std::string* out) {
  const long minutes = std::min((eastSeconds < 0 ? -eastSeconds : eastSeconds) / 60, 99L * 60 + 59);
  *out += eastSeconds < 0 ? '-' : '+';
  AppendNumber(static_cast<unsigned long>(minutes / 60), 2, out);
  *out += ':';
  AppendNumber(static_cast<unsigned long>(minutes % 60), 2, out);
}

void AppendDateTime(unsigned year, unsigned month, unsigned day, unsigned hours, unsigned minutes,
                    unsigned seconds, std::string* out) {
  AppendNumber(year, 4, out);
  *out += '-';
  AppendNumber(month, 2, out);
  *out += '-';
  AppendNumber(day, 2, out);
  *out += 'T';
  AppendNumber(hours, 2, out);
  *out += ':';
  AppendNumber(minutes, 2, out);
  *out += ':';
  AppendNumber(seconds, 2, out);
  *out += '.';
}

void AppendTime(const LineRecord& line, std::string* out) {
  const int64_t ns = line.timeNs;
  tm local{};
  const bool known = LocalTime(static_cast<time_t>(ns / 1000000000), &local);
  if (line.flags & LINE_FINE_TIME) {
    AppendDateTime(static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                   static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                   static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), out);
    AppendNumber(static_cast<unsigned long>(ns % 1000000000), 9, out);
  } else {
    const VrnDateTime& s = line.stamp;
    AppendDateTime(s.year, s.month, s.day, s.hours, s.minutes, s.seconds, out);
    AppendNumber(s.hundredths, 2, out);
    if (s.timezone != -1) {
      AppendOffset(-60L * s.timezone, out);
      return;
    }
  }
  if (known) {
    AppendOffset(local.tm_gmtoff, out);
  } else {
    *out += 'Z';
  }
}

}  // namespace

bool FollowFilterPasses(const FollowFilter& f, const LineRecord& line) {
  return (!f.byName || NameOf(line) == f.name) && (!f.byPid || line.pid == f.pid) &&
         (!f.byTid || line.tid == f.tid);
}

LineConsumer FeedConsumer(LineFeed& feed) { return LineConsumer{&feed, Take}; }

void SetFeedWake(LineFeed& feed, void (*wake)(void*), void* context) {
  MutexLock hold(&feed.lock);
  feed.wake = wake;
  feed.wakeContext = context;
}

bool FeedGoingToSleep(LineFeed& feed) {
  feed.sleeping.store(true);
  if (!feed.pending.exchange(false)) return false;
  feed.sleeping.store(false);
  return true;
}

bool ParseFollowRequest(const std::vector<std::string>& fields, FollowRequest* request,
                        std::string* error) {
  FollowRequest r;
  for (size_t i = 1; i < fields.size(); i += 2) {
    const std::string& key = fields[i];
    if (i + 1 == fields.size()) {
      *error = "no value for " + key;
      return false;
    }
    const std::string& value = fields[i + 1];
    bool ok = true;
    if (key == "kept") {
      uint32_t n = 0;
      ok = value == "all" || ParseId(value, &n);
      r.kept = value == "all" ? -1 : static_cast<long>(n);
    } else if (key == "name") {
      r.filter.byName = true;
      r.filter.name = value;
    } else if (key == "pid") {
      ok = r.filter.byPid = ParseId(value, &r.filter.pid);
    } else if (key == "tid") {
      ok = r.filter.byTid = ParseId(value, &r.filter.tid);
    }
    // Keys of a later format are passed over.
    if (!ok) {
      *error = key + " takes a number, not " + value;
      return false;
    }
  }
  *request = std::move(r);
  return true;
}

Follower* StartFollowing(LineFeed& feed, LineHistory& history, const FollowRequest& request,
                         std::string* out) {
  auto f = std::make_unique<Follower>();
  f->filter = request.filter;
  uint64_t through;
  {
    MutexLock hold(&feed.lock);
    feed.followers.push_back(f.get());
    through = feed.lastSeq;
  }
  // Every record up to `through` went to the history before the feed got it
  // (FeedConsumer), and none after it is missed by the queue.
  for (const KeptLine& line : KeptLines(history, request, through)) AppendFollowedLine(RecordOf(line), out);
  return f.release();
}

void TakeFollowedLines(Follower* f, std::string* out) {
  FollowQueue& q = f->taken;
  q.texts.clear();
  q.lines.clear();
  q.lostAfter = 0;
  {
    MutexLock hold(&f->lock);
    std::swap(f->queue, q);
  }
  for (const FollowQueue::Line& l : q.lines) {
    if (l.lostBefore) AppendGap(l.lostBefore, out);
    LineRecord r = l.record;
    r.bytes = q.texts.data() + l.at;
    r.text = r.bytes + r.length;
    r.name = r.text + r.textLength;
    AppendFollowedLine(r, out);
  }
  if (q.lostAfter) AppendGap(q.lostAfter, out);
}

void StopFollowing(LineFeed& feed, Follower* f) {
  {
    MutexLock hold(&feed.lock);
    feed.followers.erase(std::remove(feed.followers.begin(), feed.followers.end(), f),
                         feed.followers.end());
  }
  delete f;
}

uint64_t FollowerCount(LineFeed& feed) {
  MutexLock hold(&feed.lock);
  return feed.followers.size();
}

std::string FollowedLineTime(const LineRecord& line) {
  std::string out;
  AppendTime(line, &out);
  return out;
}

void AppendFollowedLine(const LineRecord& line, std::string* out) {
  *out += "line\t";
  *out += std::to_string(line.seq);
  *out += '\t';
  *out += LineKindName(line.kind);
  *out += '\t';
  AppendTime(line, out);
  *out += '\t';
  *out += std::to_string(line.pid);
  *out += '\t';
  *out += std::to_string(line.tid);
  *out += '\t';
  AppendEscapedStatusText(line.name, line.nameLength, out);
  *out += '\t';
  AppendEscapedStatusText(line.text, line.textLength, out);
  *out += '\t';
  AppendEscapedStatusText(line.bytes, line.length, out);
  *out += '\n';
}
