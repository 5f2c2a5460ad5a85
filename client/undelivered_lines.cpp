#include "undelivered_lines.h"

#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<uint64_t> gCount{0};
// The first counted line's time. Written by the line that made the count go
// from 0 to 1, just after; a report that runs in between finds 0 and shows
// its own time, which is as good.
std::atomic<int64_t> gFirstNs{0};
std::atomic<bool> gServerLost{false};
std::atomic<bool> gReporting{false};

void ForgetInChild() {
  gCount.store(0);
  gFirstNs.store(0);
  gServerLost.store(false);
  gReporting.store(false);
}

__attribute__((constructor)) void RegisterForkHandler() {
  pthread_atfork(nullptr, nullptr, ForgetInChild);
}

int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void CountUndeliveredLine() {
  if (gCount.fetch_add(1) == 0) gFirstNs.store(WallClockNs());
}

void CountLineWithoutServer() {
  if (gServerLost.load(std::memory_order_relaxed)) CountUndeliveredLine();
}

void NoteServerLost() { gServerLost.store(true); }
void NoteServerReached() { gServerLost.store(false); }
void NoteConnectionEnded() { gServerLost.store(false); }
bool ServerWasLost() { return gServerLost.load(); }

bool BeginUndeliveredReport(UndeliveredLines* lines) {
  if (gCount.load(std::memory_order_relaxed) == 0) return false;
  if (gReporting.exchange(true, std::memory_order_acquire)) return false;
  // The time first: a line counted between the two is in the count, and it
  // came after the first one.
  const int64_t firstNs = gFirstNs.exchange(0);
  const uint64_t count = gCount.exchange(0);
  if (count == 0) {
    gReporting.store(false, std::memory_order_release);
    return false;
  }
  lines->count = count;
  lines->firstNs = firstNs;
  return true;
}

void EndUndeliveredReport(const UndeliveredLines& lines, bool taken) {
  if (!taken) {
    // Back for the next report, which starts at the earlier of their time
    // and that of a line counted since.
    int64_t now = gFirstNs.load();
    while (lines.firstNs != 0 && (now == 0 || now > lines.firstNs) &&
           !gFirstNs.compare_exchange_weak(now, lines.firstNs)) {
    }
    gCount.fetch_add(lines.count);
  }
  gReporting.store(false, std::memory_order_release);
}

void FormatUndeliveredReport(const UndeliveredLines& lines, char* text, size_t size) {
  const int64_t ns = lines.firstNs != 0 ? lines.firstNs : WallClockNs();
  const time_t seconds = static_cast<time_t>(ns / 1000000000);
  const int hundredths = static_cast<int>(ns % 1000000000 / 10000000);
  tm t{};
  char when[96] = "?";
  if (localtime_r(&seconds, &t) != nullptr) {
    snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec > 59 ? 59 : t.tm_sec, hundredths);
  }
  if (lines.count == 1) {
    snprintf(text, size,
             "*** 1 trace line of this process was lost at %s: the trace server did not take it ***",
             when);
  } else {
    snprintf(text, size,
             "*** %llu trace lines of this process were lost between %s and this line: the trace "
             "server did not take them ***",
             static_cast<unsigned long long>(lines.count), when);
  }
}
