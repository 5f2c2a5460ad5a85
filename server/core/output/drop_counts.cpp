#include "drop_counts.h"

#include "window_iface.h"

DropCounters& ServerDropCounters() {
  static DropCounters counters;
  return counters;
}

namespace {

void Notice(DropCounters& c) {
  if (c.noticePending.exchange(true)) return;
  const WindowInterface& window = Window();
  window.postDropCounts(window.context);
}

}  // namespace

void CountDrop(DropKind kind) {
  DropCounters& c = ServerDropCounters();
  (kind == DROP_OTHER_USER ? c.otherUser : c.malformed).fetch_add(1);
  Notice(c);
}

void CountLostLine(const std::string& fileName, uint64_t lines) {
  if (lines == 0) return;
  DropCounters& c = ServerDropCounters();
  {
    MutexLock hold(&c.lostMutex);
    c.lostByName[fileName] += lines;
  }
  c.lostTotal.fetch_add(lines);
  Notice(c);
}

void CountEndedWriting(uint64_t records) {
  if (records == 0) return;
  DropCounters& c = ServerDropCounters();
  c.endedWriting.fetch_add(records);
  Notice(c);
}

void CountUnfiledLine(uint32_t pid) {
  DropCounters& c = ServerDropCounters();
  {
    MutexLock hold(&c.lostMutex);
    // A long run meets many processes: past the limit they share one count.
    if (c.unfiledByPid.size() >= MAX_UNFILED_PROCESSES && c.unfiledByPid.count(pid) == 0) pid = 0;
    ++c.unfiledByPid[pid];
  }
  c.unfiledTotal.fetch_add(1);
}

DropCounts ReadDropCounts() {
  DropCounters& c = ServerDropCounters();
  // Cleared first: a count that comes while this reads posts again, so no
  // change is left unshown.
  c.noticePending.store(false);
  DropCounts counts;
  counts.malformed = c.malformed.load();
  counts.otherUser = c.otherUser.load();
  counts.lostLines = c.lostTotal.load();
  counts.endedWriting = c.endedWriting.load();
  return counts;
}

uint64_t MalformedElementCount() { return ServerDropCounters().malformed.load(); }
uint64_t OtherUserElementCount() { return ServerDropCounters().otherUser.load(); }
uint64_t EndedWritingCount() { return ServerDropCounters().endedWriting.load(); }

std::vector<LostLines> LostTraceLines() {
  DropCounters& c = ServerDropCounters();
  MutexLock hold(&c.lostMutex);
  std::vector<LostLines> all;
  for (const auto& [name, count] : c.lostByName) all.push_back(LostLines{name, count});
  return all;
}

uint64_t LostTraceLinesTotal() { return ServerDropCounters().lostTotal.load(); }

std::vector<UnfiledLines> UnfiledTraceLines() {
  DropCounters& c = ServerDropCounters();
  MutexLock hold(&c.lostMutex);
  std::vector<UnfiledLines> all;
  for (const auto& [pid, count] : c.unfiledByPid) all.push_back(UnfiledLines{pid, count});
  return all;
}

uint64_t UnfiledTraceLinesTotal() { return ServerDropCounters().unfiledTotal.load(); }
