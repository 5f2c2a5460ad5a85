#include "status_follow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>

#include "mutex.h"
#include "vrn_status_fields.h"

namespace {

using Shared = std::shared_ptr<const FollowedLine>;

struct Filter {
  bool byName = false, byPid = false, byTid = false;
  std::string name;
  uint32_t pid = 0, tid = 0;

  bool Passes(const FollowedLine& l) const {
    return (!byName || l.name == name) && (!byPid || l.pid == pid) && (!byTid || l.tid == tid);
  }
};

}  // namespace

// A queued line, and how many were lost just before it.
struct Queued {
  Shared line;
  uint64_t lostBefore;
};

struct Follower {
  Filter filter;
  std::deque<Queued> queue;  // guarded by feedMutex
  uint64_t lost = 0;         // lost since the last queued line; guarded by feedMutex
};

namespace {

// Lock order: a leaf, taken with or without RegistryMutex held.
Mutex feedMutex;
std::deque<Shared> kept GUARDED_BY(feedMutex);
std::vector<Follower*> followers GUARDED_BY(feedMutex);
std::atomic<void (*)()> wakeHook{nullptr};
std::atomic<bool> sleeping{false};
std::atomic<bool> pending{false};

bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

// RFC 3339 in the local offset the stamp carries, to its hundredths.
std::string Rfc3339(const VrnDateTime& s) {
  char text[40];
  const int west = s.timezone == -1 ? 0 : s.timezone;
  const int east = -west;
  const int offset = east < 0 ? -east : east;
  snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%02u%c%02d:%02d", s.year, s.month, s.day, s.hours,
           s.minutes, s.seconds, s.hundredths, east < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace

const char* TraceTextKind(const char* text) {
  // The library words it "*** N trace lines of this process were lost ...".
  return strncmp(text, "*** ", 4) == 0 && strstr(text, " trace lines of this process were lost") ? "lost" : "trace";
}

std::string FollowedLineRecord(const FollowedLine& l) {
  return "line\t0\t" + std::string(l.kind) + "\t" + Rfc3339(l.stamp) + "\t" + std::to_string(l.pid) + "\t" +
         std::to_string(l.tid) + "\t" + EscapeStatusText(l.name) + "\t" + EscapeStatusText(l.text) + "\t" +
         EscapeStatusText(l.line) + "\n";
}

void FollowLine(FollowedLine line) {
  Shared shared = std::make_shared<const FollowedLine>(std::move(line));
  bool wake = false;
  {
    MutexLock hold(&feedMutex);
    kept.push_back(shared);
    if (kept.size() > FOLLOW_KEPT_LINES) kept.pop_front();
    for (Follower* f : followers) {
      if (!f->filter.Passes(*shared)) continue;
      if (f->queue.size() >= FOLLOW_QUEUE_LINES) {
        ++f->lost;
        continue;
      }
      f->queue.push_back({shared, f->lost});
      f->lost = 0;
      wake = true;
    }
  }
  if (!wake) return;
  pending.store(true);
  // One wake-up per sleep of the status thread, not one per line.
  if (sleeping.exchange(false)) {
    if (void (*hook)() = wakeHook.load()) hook();
  }
}

void SetFollowerWake(void (*wake)()) { wakeHook.store(wake); }

bool FollowerGoingToSleep() {
  sleeping.store(true);
  if (!pending.exchange(false)) return false;
  sleeping.store(false);
  return true;
}

Follower* StartFollowing(const std::vector<std::string>& request, std::string* out) {
  auto f = std::make_unique<Follower>();
  long keptWanted = 0;
  for (size_t i = 1; i + 1 < request.size(); i += 2) {
    const std::string& key = request[i];
    const std::string& value = request[i + 1];
    bool ok = true;
    if (key == "kept") {
      keptWanted = value == "all" ? -1 : atol(value.c_str());
    } else if (key == "name") {
      f->filter.byName = true;
      f->filter.name = value;
    } else if (key == "pid") {
      ok = f->filter.byPid = ParseId(value, &f->filter.pid);
    } else if (key == "tid") {
      ok = f->filter.byTid = ParseId(value, &f->filter.tid);
    }
    if (!ok) {
      *out += "error\t" + EscapeStatusText("not a number: " + value) + "\n";
      return nullptr;
    }
  }
  *out += "following\n";
  std::vector<Shared> first;
  {
    MutexLock hold(&feedMutex);
    for (auto it = kept.rbegin(); it != kept.rend() && (keptWanted < 0 || long(first.size()) < keptWanted); ++it)
      if (f->filter.Passes(**it)) first.push_back(*it);
    followers.push_back(f.get());
  }
  for (auto it = first.rbegin(); it != first.rend(); ++it) *out += FollowedLineRecord(**it);
  return f.release();
}

void TakeFollowedLines(Follower* f, std::string* out, size_t maxBytes) {
  std::vector<Queued> taken;
  uint64_t lostAtTheEnd = 0;
  {
    MutexLock hold(&feedMutex);
    // The records are built outside the lock; this only takes the pointers.
    const size_t n = std::min(f->queue.size(), maxBytes / 256 + 1);
    taken.assign(f->queue.begin(), f->queue.begin() + static_cast<long>(n));
    f->queue.erase(f->queue.begin(), f->queue.begin() + static_cast<long>(n));
    if (!f->queue.empty()) {
      pending.store(true);
    } else {
      // Lost after the last line that was queued: said after it.
      lostAtTheEnd = f->lost;
      f->lost = 0;
    }
  }
  for (const Queued& q : taken) {
    if (q.lostBefore) *out += "lost\t" + std::to_string(q.lostBefore) + "\n";
    *out += FollowedLineRecord(*q.line);
  }
  if (lostAtTheEnd) *out += "lost\t" + std::to_string(lostAtTheEnd) + "\n";
}

uint64_t FollowerCount() {
  MutexLock hold(&feedMutex);
  return followers.size();
}

void StopFollowing(Follower* f) {
  {
    MutexLock hold(&feedMutex);
    for (size_t i = 0; i < followers.size(); ++i)
      if (followers[i] == f) {
        followers.erase(followers.begin() + static_cast<long>(i));
        break;
      }
  }
  delete f;
}
