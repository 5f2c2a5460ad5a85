#include "undelivered_lines.h"

#include <stdio.h>
#include <time.h>

#include "client_state.h"
#include "vrn_lost_report.h"

namespace {

int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void CountUndeliveredLine() {
  // The line that makes the count go from 0 to 1 sets the time, just after;
  // a report that runs in between finds 0 and shows its own time, which is
  // as good.
  UndeliveredCount& lost = gClient.undelivered;
  if (lost.count.fetch_add(1) == 0) lost.firstNs.store(WallClockNs());
}

void CountLineWithoutServer() {
  if (gClient.undelivered.serverLost.load(std::memory_order_relaxed)) CountUndeliveredLine();
}

void NoteServerLost() { gClient.undelivered.serverLost.store(true); }
void NoteServerReached() { gClient.undelivered.serverLost.store(false); }
void NoteConnectionEnded() { gClient.undelivered.serverLost.store(false); }
bool ServerWasLost() { return gClient.undelivered.serverLost.load(); }

bool BeginUndeliveredReport(UndeliveredLines* lines) {
  UndeliveredCount& lost = gClient.undelivered;
  if (lost.count.load(std::memory_order_relaxed) == 0) return false;
  if (lost.reporting.exchange(true, std::memory_order_acquire)) return false;
  // The time first: a line counted between the two is in the count, and it
  // came after the first one.
  const int64_t firstNs = lost.firstNs.exchange(0);
  const uint64_t count = lost.count.exchange(0);
  if (count == 0) {
    lost.reporting.store(false, std::memory_order_release);
    return false;
  }
  lines->count = count;
  lines->firstNs = firstNs;
  return true;
}

void EndUndeliveredReport(const UndeliveredLines& lines, bool taken) {
  UndeliveredCount& lost = gClient.undelivered;
  if (!taken) {
    // Back for the next report, which starts at the earlier of their time
    // and that of a line counted since.
    int64_t now = lost.firstNs.load();
    while (lines.firstNs != 0 && (now == 0 || now > lines.firstNs) &&
           !lost.firstNs.compare_exchange_weak(now, lines.firstNs)) {
    }
    lost.count.fetch_add(lines.count);
  }
  lost.reporting.store(false, std::memory_order_release);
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
    snprintf(text, size, VRN_LOST_ONE_FORMAT, when);
  } else {
    snprintf(text, size, VRN_LOST_MANY_FORMAT, static_cast<unsigned long long>(lines.count), when);
  }
}
