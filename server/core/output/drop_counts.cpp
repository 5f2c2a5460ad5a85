#include "drop_counts.h"

#include <atomic>
#include <map>

#include "mutex.h"
#include "window_iface.h"

namespace {

std::atomic<uint64_t> malformedCount{0};
std::atomic<uint64_t> otherUserCount{0};
std::atomic<uint64_t> lostTotal{0};

Mutex lostMutex;
std::map<std::string, uint64_t> lostByName GUARDED_BY(lostMutex);

// Set by the count that posted the notice, cleared by the read of the counts.
// The counts and this flag use sequentially consistent order: a count that
// finds the flag still set comes before the read's clearing of it, so that
// read sees the count.
std::atomic<bool> noticePending{false};

void Notice() {
  if (noticePending.exchange(true)) return;
  const WindowInterface& window = Window();
  window.postDropCounts(window.context);
}

}  // namespace

void CountDrop(DropKind kind) {
  (kind == DROP_OTHER_USER ? otherUserCount : malformedCount).fetch_add(1);
  Notice();
}

void CountLostLine(const std::string& fileName, uint64_t lines) {
  if (lines == 0) return;
  {
    MutexLock hold(&lostMutex);
    lostByName[fileName] += lines;
  }
  lostTotal.fetch_add(lines);
  Notice();
}

DropCounts ReadDropCounts() {
  // Cleared first: a count that comes while this reads posts again, so no
  // change is left unshown.
  noticePending.store(false);
  DropCounts counts;
  counts.malformed = malformedCount.load();
  counts.otherUser = otherUserCount.load();
  counts.lostLines = lostTotal.load();
  return counts;
}

uint64_t MalformedElementCount() { return malformedCount.load(); }
uint64_t OtherUserElementCount() { return otherUserCount.load(); }

std::vector<LostLines> LostTraceLines() {
  MutexLock hold(&lostMutex);
  std::vector<LostLines> all;
  for (const auto& [name, count] : lostByName) all.push_back(LostLines{name, count});
  return all;
}

uint64_t LostTraceLinesTotal() { return lostTotal.load(); }
