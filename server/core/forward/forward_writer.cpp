// The writer thread: the feed's lines become messages and go to the spool,
// one write per chunk of a batch; the sender is woken once per append. What
// was appended is synced about once a second, which bounds what a machine
// crash can take from the spool without a sync per line.
#include <string.h>

#include <chrono>

#include "forward_impl.h"

namespace {

using Clock = std::chrono::steady_clock;

// One write of the spool holds at most this much.
constexpr size_t CHUNK_BYTES = 256 * 1024;
constexpr auto SYNC_EVERY = std::chrono::seconds(1);
constexpr auto REPORT_EVERY = std::chrono::seconds(1);
constexpr auto TICK_EVERY = std::chrono::milliseconds(200);

// The local offset changes rarely; ask the C library once per second of the
// lines' times, not once per line.
struct OffsetCache {
  int64_t second = INT64_MIN;
  int minutes = 0;
  int At(int64_t timeUs) {
    const int64_t s = timeUs / 1000000;
    if (s != second) {
      second = s;
      minutes = LocalOffsetMinutes(s);
    }
    return minutes;
  }
};

void Wake(Forwarder* f) {
  {
    MutexLock hold(&f->lock);
    ++f->dataVersion;
  }
  f->wake.SignalAll();
}

}  // namespace

void RunWriter(Forwarder* f) {
  std::string packed, message, batch;
  uint64_t lines = 0, overflow = 0, inBatch = 0;
  uint64_t toReport = 0;
  bool unsynced = false;
  bool writeFailing = false;  // said once until a write succeeds again
  Clock::time_point lastSync = Clock::now(), lastReport = Clock::now() - REPORT_EVERY;
  Clock::time_point lastTick = Clock::now();
  OffsetCache offsets;

  auto append = [&] {
    if (inBatch == 0) return;
    uint64_t dropped = 0;
    int error = 0;
    if (SpoolAppend(f->spool, batch, inBatch, &dropped, &error)) {
      writeFailing = false;
    } else if (!writeFailing) {
      writeFailing = true;
      ForwardLog("forwarding: the spool cannot be written (" + std::string(strerror(error)) +
                 "): lines are dropped until it can");
    }
    toReport += dropped;
    batch.clear();
    inBatch = 0;
    unsynced = true;
    Wake(f);
  };
  auto report = [&](bool now) {
    if (toReport == 0 || (!now && Clock::now() - lastReport < REPORT_EVERY)) return;
    const uint64_t total = forwardDropped.fetch_add(toReport) + toReport;
    if (f->hooks.dropped != nullptr) f->hooks.dropped(f->hooks.context, toReport, total);
    toReport = 0;
    lastReport = Clock::now();
  };

  while (FeedTake(&packed, &lines, &overflow, 1000)) {
    toReport += overflow;
    FeedDecode(packed, [&](const FeedLineHead& head, std::string_view name, std::string_view text) {
      SyslogLine line;
      line.msgid = ForwardKindName(head.kind);
      line.pid = head.pid;
      line.tid = head.tid;
      line.timeUs = head.timeUs;
      line.offsetMinutes = offsets.At(head.timeUs);
      line.seq = head.seq;
      line.name = name;
      line.text = text;
      message.clear();
      AppendSyslogMessage(f->identity, line, &message);
      SpoolFrame(message, &batch);
      ++inBatch;
      if (batch.size() >= CHUNK_BYTES) append();
    });
    append();
    if (unsynced && Clock::now() - lastSync >= SYNC_EVERY) {
      SpoolSync(f->spool);
      unsynced = false;
      lastSync = Clock::now();
    }
    report(false);
    if (f->hooks.tick != nullptr && Clock::now() - lastTick >= TICK_EVERY) {
      f->hooks.tick(f->hooks.context);
      lastTick = Clock::now();
    }
  }
  append();
  if (unsynced) SpoolSync(f->spool);
  report(true);
}
