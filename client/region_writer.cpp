#include "region_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "clocks.h"
#include "region_lanes.h"
#include "request_record.h"

namespace {

constexpr int64_t SEND_WAIT_NS = 2000000000;
constexpr int64_t CHECK_EVERY_NS = 10000000;

// The lane of the calling thread, once it has one.
struct LaneHold {
  int lane = -1;
  bool shared = false;
};
thread_local LaneHold tlLane;

// Gives a thread's own lane back when the thread ends (the value is lane + 1).
pthread_key_t laneKey;
pthread_once_t laneKeyOnce = PTHREAD_ONCE_INIT;

void GiveLaneBack(void* value) {
  const uint32_t lane = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value) - 1);
  if (gClient.connection.regionMade.load(std::memory_order_acquire)) {
    LaneGive(gClient.connection.region, lane);
  }
}

void MakeLaneKey() { pthread_key_create(&laneKey, GiveLaneBack); }

// The thread that forked goes on in the child with its parent's lane noted:
// the child's region is its own.
void ForgetLaneInChild() {
  tlLane = LaneHold();
  int once = pthread_once(&laneKeyOnce, MakeLaneKey);
  (void)once;
  pthread_setspecific(laneKey, nullptr);
}

__attribute__((constructor)) void RegisterForkHandler() {
  pthread_atfork(nullptr, nullptr, ForgetLaneInChild);
}

const LaneHold& MyLane(const Region& r) {
  LaneHold& hold = tlLane;
  if (hold.lane >= 0) return hold;
  pthread_once(&laneKeyOnce, MakeLaneKey);
  const int lane = LaneTake(r, CallerTid());
  if (lane >= 0) {
    hold.lane = lane;
    pthread_setspecific(laneKey, reinterpret_cast<void*>(static_cast<uintptr_t>(lane) + 1));
  } else {
    hold.lane = static_cast<int>(RegionSharedLane(r));
    hold.shared = true;
  }
  return hold;
}

// Seams for the tests, read once: VRN_TEST_REGION_STALL=N:FILE makes the
// process's N-th record stop between its start and its publish, after
// creating FILE, for good (so that a test can kill the process there).
struct Seams {
  uint64_t stallAt = 0;
  std::string stallFile;
};

Seams ReadSeams() {
  Seams s;
  const char* stall = getenv("VRN_TEST_REGION_STALL");
  if (stall != nullptr) {
    char* rest = nullptr;
    s.stallAt = strtoull(stall, &rest, 10);
    if (rest != nullptr && *rest == ':') s.stallFile = rest + 1;
  }
  return s;
}

const Seams& TestSeams() {
  static const Seams seams = ReadSeams();
  return seams;
}

std::atomic<uint64_t> recordsBegun{0};

void StallWhenAsked() {
  const Seams& seams = TestSeams();
  if (seams.stallAt == 0 || recordsBegun.fetch_add(1) + 1 != seams.stallAt) return;
  const int fd = open(seams.stallFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  for (;;) pause();
}

// vsnprintf into `out` (room for maxChars and the NUL); the characters kept.
size_t FormatInto(char* out, const RegionText& t) {
  const size_t maxChars = t.maxChars > VRN_TEXT_MAX ? VRN_TEXT_MAX : t.maxChars;
  int n = 0;
  if (t.format != nullptr) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    n = vsnprintf(out, maxChars + 1, t.format, *t.args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  }
  // n < 0 is an encoding error: send what is there, or nothing.
  if (n < 0 || t.format == nullptr) {
    out[0] = '\0';
    return 0;
  }
  const size_t used = static_cast<size_t>(n) > maxChars ? maxChars : static_cast<size_t>(n);
  out[used] = '\0';
  return used;
}

}  // namespace

bool RegionWrite(uint32_t code, uint8_t flags, const RegionText& text, RegionPlace* place,
                 RegionWaitCheck check) {
  ClientConnection& cc = gClient.connection;
  const Region& r = cc.region;
  const LaneHold& hold = MyLane(r);
  const uint32_t lane = static_cast<uint32_t>(hold.lane);
  // After a time-out, try once without waiting until a write gets through.
  const bool once = cc.regionTimedOut.load(std::memory_order_relaxed);
  if (hold.shared && !LaneLock(r, lane, once ? 0 : SEND_WAIT_NS)) {
    cc.regionTimedOut.store(true, std::memory_order_relaxed);
    return false;
  }
  VrnDateTime stamp;
  int64_t realNs = 0;
  StampNow(&stamp, &realNs);

  // A format goes straight into the lane when the longest text fits; else
  // it is formatted here first and the record takes its exact size.
  char formatted[VRN_TEXT_SIZE];
  bool inPlace = text.format != nullptr;
  const char* source = text.text;
  size_t length = 0;
  uint32_t bytes;
  if (inPlace) {
    bytes = VrnRecordSize(static_cast<uint32_t>(text.maxChars > VRN_TEXT_MAX ? VRN_TEXT_MAX : text.maxChars));
  } else {
    length = source != nullptr ? strnlen(source, VRN_TEXT_MAX) : 0;
    bytes = VrnRecordSize(static_cast<uint32_t>(length));
  }
  LaneSlot slot;
  place->closed = false;
  bool ok = LaneBegin(r, lane, bytes, &slot);
  if (!ok && inPlace && !slot.closed) {
    length = FormatInto(formatted, text);
    source = formatted;
    inPlace = false;
    bytes = VrnRecordSize(static_cast<uint32_t>(length));
    ok = LaneBegin(r, lane, bytes, &slot);
  }
  int64_t deadline = -1;
  while (!ok && !once && !slot.closed) {
    const int64_t now = MonotonicNs();
    if (deadline < 0) deadline = now + SEND_WAIT_NS;
    if (now >= deadline) break;
    LaneWaitForRoom(r, lane, bytes, deadline - now < CHECK_EVERY_NS ? deadline - now : CHECK_EVERY_NS);
    if (check != nullptr) check();
    // Out of use meanwhile (its server refused it): the caller sends on the queue.
    if (cc.regionUse.load(std::memory_order_acquire) == REGION_UNUSED) break;
    ok = LaneBegin(r, lane, bytes, &slot);
  }
  if (!ok) {
    if (hold.shared) LaneUnlock(r, lane);
    if (slot.closed) {
      place->closed = true;
      return false;
    }
    if (cc.regionUse.load(std::memory_order_acquire) != REGION_UNUSED) {
      cc.regionTimedOut.store(true, std::memory_order_relaxed);
    }
    return false;
  }
  // The record's place in the order: its lane and room are had.
  const int64_t monoNs = MonotonicNs();
  VrnRegionRecord* record = reinterpret_cast<VrnRegionRecord*>(slot.at);
  char* body = reinterpret_cast<char*>(slot.at) + VRN_RECORD_HEADER_BYTES;
  if (inPlace) {
    length = FormatInto(body, text);
  } else {
    if (length > 0) memcpy(body, source, length);
    body[length] = '\0';
  }
  record->kind = VRN_RECORD_REQUEST;
  record->flags = flags;
  record->textLength = static_cast<uint16_t>(length);
  record->code = code;
  record->seq = LaneNextSeq(r, lane);
  record->monoNs = monoNs;
  record->realNs = realNs;
  record->stamp = stamp;
  record->tid = CallerTid();
  record->size = VrnRecordSize(static_cast<uint32_t>(length));
  StallWhenAsked();
  LaneCommit(r, lane, slot, record->size);
  if (hold.shared) LaneUnlock(r, lane);
  if (once) cc.regionTimedOut.store(false, std::memory_order_relaxed);
  place->lane = lane;
  place->end = slot.start + record->size;
  place->monoNs = monoNs;
  return true;
}
