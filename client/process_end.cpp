#include "process_end.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "client_state.h"
#include "clocks.h"
#include "connection.h"
#include "region_handover.h"

namespace {

constexpr int64_t END_WAIT_NS = static_cast<int64_t>(END_WAIT_MS) * 1000000;
// How often the wait looks whether a server has come (or the lock is free).
constexpr int64_t LOOK_NS = 10000000;

void Nap(int64_t ns) {
  timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);
}

// Waits until `deadlineNs` for a server to take the region, when it waits for
// one, and to write the records before `b`'s ends. True when they are
// written, or when the region's own server still reads it at the first look
// (it holds the region's memory and writes them after the process has gone).
bool Settle(const RegionBacklog& b, int64_t deadlineNs, bool tryOnly) {
  for (bool first = true;; first = false) {
    if (RegionWrittenUpTo(b)) return true;
    // Looked at again each round: a server that took the region may be
    // killed in its turn.
    const RegionClaim claim = ClaimRegionForEnd(tryOnly);
    if (first && claim == CLAIM_HELD) return true;
    const int64_t left = deadlineNs - MonotonicNs();
    if (left <= 0) return RegionWrittenUpTo(b);
    const int64_t step = left < LOOK_NS ? left : LOOK_NS;
    if (claim == CLAIM_HELD || claim == CLAIM_TAKEN) {
      AwaitRegionProgress(step);
    } else {
      Nap(step);
    }
  }
}

// One line on standard error, written with one write(2): stdio may be taken
// apart already, or locked by a thread that the exit has left running.
void SayUnwritten(uint64_t lines) {
  char text[320];
  const int n = snprintf(text, sizeof text,
                         "vrn: %llu trace line%s of process %d %s not written: the trace server "
                         "ended and no new one took %s within %d seconds of the process's end\n",
                         static_cast<unsigned long long>(lines), lines == 1 ? "" : "s",
                         static_cast<int>(getpid()), lines == 1 ? "is" : "are",
                         lines == 1 ? "it" : "them", END_WAIT_MS / 1000);
  if (n <= 0) return;
  const size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  ssize_t ignored = write(STDERR_FILENO, text, length);
  (void)ignored;
}

// The end of a process that did not stop with VrnStopProcess, or that sent
// after it: exit(), a return from main, or the library's unloading. Not run
// by _exit or a fatal signal (a crash takes what its region holds), nor by a
// forked child that made no region of its own. Threads of the program may
// still be sending: what they add after the look is not waited for. The
// lock is only tried, never waited for: a thread may hold it while the exit
// has stopped caring about it.
__attribute__((destructor)) void SettleRegionAtExit() {
  if (!gClient.connection.regionMade.load(std::memory_order_acquire)) return;
  const RegionBacklog b = RegionBacklogNow();
  if (b.requests == 0) return;
  // Still parked by that VrnStopProcess: a later connection would have
  // taken the region into use again.
  const bool waited = gClient.end.waitedInVain.load(std::memory_order_relaxed) &&
                      gClient.connection.regionUse.load() == REGION_PARKED;
  const int64_t deadline = MonotonicNs() + (waited ? 0 : END_WAIT_NS);
  if (Settle(b, deadline, true)) return;
  const RegionBacklog left = RegionBacklogNow();
  if (left.lines > 0) SayUnwritten(left.lines);
}

}  // namespace

void SettleRegionAtStop() {
  if (!gClient.connection.regionMade.load(std::memory_order_acquire)) return;
  const RegionBacklog b = RegionBacklogNow();
  if (b.requests == 0) return;
  if (!Settle(b, MonotonicNs() + END_WAIT_NS, false)) {
    gClient.end.waitedInVain.store(true, std::memory_order_relaxed);
  }
}
