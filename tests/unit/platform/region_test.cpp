// The shared-memory transport's pieces in one process: the checks of a
// handed-over region, the lanes (room, padding at the end, the mark of a
// record being written) and the reader's merge of several lanes with its
// bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "clocks.h"
#include "futex.h"
#include "region.h"
#include "region_lanes.h"
#include "region_reader.h"

namespace {

constexpr uint32_t LANES = 4;
constexpr uint32_t LANE_BYTES = VRN_REGION_MIN_LANE_BYTES;

// Writes one record with `text` and the key `monoNs` into `lane`, as a
// client's thread does. False when the lane has no room.
bool Put(const Region& r, uint32_t lane, int64_t monoNs, const std::string& text,
         bool publish = true) {
  const uint32_t bytes = VrnRecordSize(static_cast<uint32_t>(text.size()));
  LaneSlot slot;
  if (!LaneBegin(r, lane, bytes, &slot)) return false;
  VrnRegionRecord* record = reinterpret_cast<VrnRegionRecord*>(slot.at);
  memset(record, 0, VRN_RECORD_HEADER_BYTES);
  record->size = bytes;
  record->kind = VRN_RECORD_REQUEST;
  record->textLength = static_cast<uint16_t>(text.size());
  record->code = RQ_TRACE;
  record->seq = LaneNextSeq(r, lane);
  record->monoNs = monoNs;
  record->tid = lane + 1;
  memcpy(reinterpret_cast<char*>(record) + VRN_RECORD_HEADER_BYTES, text.c_str(), text.size() + 1);
  if (publish) LaneCommit(r, lane, slot, bytes);
  return true;
}

// A region of this process, and a second mapping of it as the reader's.
struct Pair {
  Region writer;
  ReaderRegion* reader = nullptr;
};

// Every lane but the shared one is taken, by threads 1, 2 ...
Pair MakePair() {
  Pair p;
  EXPECT_TRUE(RegionCreate(LANES, LANE_BYTES, &p.writer));
  for (uint32_t tid = 1; tid < LANES; ++tid) LaneTake(p.writer, tid);
  RegionPrepareOffer(p.writer);
  uint32_t refusal = VRN_REFUSED_NONE;
  Region received;
  refusal = RegionReceive(dup(p.writer.memFd), dup(p.writer.eventFd), getpid(), getuid(), &received);
  EXPECT_EQ(refusal, VRN_REFUSED_NONE) << RegionRefusalText(refusal);
  p.reader = new ReaderRegion;
  p.reader->region = received;
  p.reader->pid = getpid();
  return p;
}

// Hands out everything below the bound, as the dispatcher does: the texts.
std::vector<std::string> Drain(RegionSet* set, int64_t bound) {
  std::vector<std::string> out;
  RegionPick pick;
  while (RegionSetPeek(set, bound, &pick)) {
    out.emplace_back(pick.text, pick.header.textLength);
    RegionSetTake(set, pick);
  }
  RegionSetRelease(set);
  return out;
}

TEST(RegionLanes, RecordsWrapThroughPaddingAndRoomComesBackWithTheRelease) {
  Pair p = MakePair();
  RegionSet set;
  RegionSetAdd(&set, p.reader, 0);
  // 296 bytes a record: 221 fill the lane, and 120 bytes are left at its end.
  auto text = [](int i) {
    char digits[16];
    snprintf(digits, sizeof digits, "%03d", i);
    return std::string(240, 'x') + digits;
  };
  ASSERT_EQ(VrnRecordSize(243), 296u);
  int written = 0;
  while (Put(p.writer, 0, written + 1, text(written))) ++written;
  EXPECT_EQ(written, static_cast<int>(LANE_BYTES / 296));
  EXPECT_FALSE(LaneHasRoom(p.writer, 0, 296));
  std::vector<std::string> got = Drain(&set, RegionSetScan(&set));
  ASSERT_EQ(got.size(), static_cast<size_t>(written));
  EXPECT_EQ(got.back(), text(written - 1));
  EXPECT_TRUE(LaneHasRoom(p.writer, 0, 296)) << "released";
  // The next ones wrap: the rest of the lane is padding, read past.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Put(p.writer, 0, 1000 + i, "after " + std::to_string(i)));
  got = Drain(&set, RegionSetScan(&set));
  EXPECT_EQ(got, (std::vector<std::string>{"after 0", "after 1", "after 2"}));
  EXPECT_GE(LanePublished(p.writer, 0), LANE_BYTES) << "past the end of the lane";
  for (ReaderRegion* r : set.regions) ReaderRegionFree(r);
  RegionRelease(&p.writer);
}

// The server shares its budget among the lanes in use (three taken and the
// shared one here): a writer fills its lane only up to its share, at least
// REGION_MIN_ROOM_BYTES, and all of it again once the budget allows.
TEST(RegionLanes, TheServersRoomLimitSharesItsBudgetAmongTheLanesInUse) {
  Pair p = MakePair();
  RegionSet set;
  RegionSetAdd(&set, p.reader, 0);
  const std::string text(240, 'x');  // 296 bytes a record
  const struct {
    uint64_t budget;
    uint32_t limit;
  } cases[] = {{4 * 40960, 40960}, {4 * 1024, REGION_MIN_ROOM_BYTES}, {uint64_t(1) << 30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    RegionSetLimitRoom(&set, c.budget);
    EXPECT_EQ(RegionHeaderOf(p.writer)->roomLimit, c.limit);
    int written = 0;
    while (Put(p.writer, 0, written + 1, text)) ++written;
    EXPECT_EQ(written, static_cast<int>((c.limit != 0 ? c.limit : LANE_BYTES) / 296));
    EXPECT_EQ(Drain(&set, RegionSetScan(&set)).size(), static_cast<size_t>(written));
  }
  for (ReaderRegion* r : set.regions) ReaderRegionFree(r);
  RegionRelease(&p.writer);
}

TEST(RegionLanes, ThreadsTakeLanesOfTheirOwnAndTheSharedLaneIsLocked) {
  Region r;
  ASSERT_TRUE(RegionCreate(LANES, LANE_BYTES, &r));
  std::vector<int> taken;
  for (uint32_t tid = 1; tid <= LANES; ++tid) taken.push_back(LaneTake(r, tid));
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, -1})) << "the last lane is the shared one";
  EXPECT_EQ(RegionHeaderOf(r)->lanesUsed, LANES - 1);
  LaneGive(r, 1);
  EXPECT_EQ(LaneTake(r, 9), 1) << "given back, taken again";
  ASSERT_TRUE(LaneLock(r, RegionSharedLane(r), 0));
  EXPECT_FALSE(LaneLock(r, RegionSharedLane(r), 1000000)) << "held: a second waits, then gives up";
  LaneUnlock(r, RegionSharedLane(r));
  EXPECT_TRUE(LaneLock(r, RegionSharedLane(r), 0));
  LaneUnlock(r, RegionSharedLane(r));
  RegionRelease(&r);
}

// The merge: every lane's records by key, up to the time the collection
// began; a record published after that waits for the next round, even when
// its key is below that of a record that goes now.
TEST(RegionReader, MergesByKeyUpToTheTimeOfTheCollection) {
  Pair a = MakePair();
  Pair b = MakePair();
  RegionSet set;
  RegionSetAdd(&set, a.reader, 0);
  RegionSetAdd(&set, b.reader, 0);
  ASSERT_TRUE(Put(a.writer, 0, MonotonicNs(), "a1"));
  ASSERT_TRUE(Put(b.writer, 0, MonotonicNs(), "b2"));
  const int64_t beforeA3 = MonotonicNs();
  ASSERT_TRUE(Put(a.writer, 1, MonotonicNs(), "a3"));
  ASSERT_TRUE(Put(b.writer, 0, MonotonicNs(), "b4"));
  const int64_t bound = RegionSetScan(&set);
  EXPECT_GT(bound, beforeA3);
  // Its call began before the scan, and it is published after it.
  ASSERT_TRUE(Put(a.writer, 2, beforeA3, "a2.5"));
  EXPECT_EQ(Drain(&set, bound), (std::vector<std::string>{"a1", "b2", "a3", "b4"}));
  EXPECT_TRUE(RegionSetHasWork(&set));
  EXPECT_EQ(Drain(&set, RegionSetScan(&set)), (std::vector<std::string>{"a2.5"}));
  EXPECT_FALSE(RegionSetHasWork(&set));
  for (ReaderRegion* r : set.regions) ReaderRegionFree(r);
  RegionRelease(&a.writer);
  RegionRelease(&b.writer);
}

// Keys are never before the hand-over (what the region held then arrives
// with it); a record being written bounds nothing, and when its process has
// ended it is the one record lost.
TEST(RegionReader, OldRecordsArriveWithTheHandOverAndARecordBeingWrittenIsLost) {
  Pair p = MakePair();
  ASSERT_TRUE(Put(p.writer, 0, 5, "held before"));
  ASSERT_TRUE(Put(p.writer, 1, 100, "being written", false));
  RegionSet set;
  RegionSetAdd(&set, p.reader, 50);
  const int64_t bound = RegionSetScan(&set);
  RegionPick pick;
  ASSERT_TRUE(RegionSetPeek(&set, bound, &pick));
  EXPECT_EQ(pick.key, 50) << "the hand-over's key";
  RegionSetTake(&set, pick);
  EXPECT_FALSE(RegionSetPeek(&set, REGION_NO_BOUND, &pick)) << "not published";
  RegionSetRelease(&set);
  p.reader->ended = true;
  std::vector<ReaderRegion*> finished;
  RegionSetTakeFinished(&set, &finished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_FALSE(finished[0]->damaged);
  EXPECT_EQ(RegionLostRecords(*finished[0]), 1u);
  ReaderRegionFree(finished[0]);
  EXPECT_EQ(LoadAcquire(&RegionHeaderOf(p.writer)->closed), 1u) << "the reader let go of it";
  RegionRelease(&p.writer);
}

// A record that claims more text than it has, or a time after the moment
// it was found, stops its region (and its region only).
TEST(RegionReader, AnUnsoundRecordStopsTheRegion) {
  struct Case {
    const char* what;
    std::function<void(const Region&)> spoil;
  };
  const Case cases[] = {
      {"text beyond the record",
       [](const Region& r) {
         ASSERT_TRUE(Put(r, 0, 1, "spoiled"));
         reinterpret_cast<VrnRegionRecord*>(RegionLaneData(r, 0) + VrnRecordSize(4))->textLength = 900;
       }},
      {"a time to come", [](const Region& r) { ASSERT_TRUE(Put(r, 0, MonotonicNs() + 60000000000, "later")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p = MakePair();
    Pair fine = MakePair();
    ASSERT_TRUE(Put(p.writer, 0, 1, "fine"));
    c.spoil(p.writer);
    ASSERT_TRUE(Put(fine.writer, 0, 1, "other"));
    RegionSet set;
    RegionSetAdd(&set, p.reader, 0);
    RegionSetAdd(&set, fine.reader, 0);
    EXPECT_EQ(Drain(&set, RegionSetScan(&set)), (std::vector<std::string>{"other"}));
    EXPECT_TRUE(p.reader->damaged);
    std::vector<ReaderRegion*> finished;
    RegionSetTakeFinished(&set, &finished);
    EXPECT_EQ(finished.size(), 1u);
    for (ReaderRegion* r : finished) ReaderRegionFree(r);
    for (ReaderRegion* r : set.regions) ReaderRegionFree(r);
    RegionRelease(&p.writer);
    RegionRelease(&fine.writer);
  }
}

// A child that lives until `*release` is closed and, once this returns, does
// not hold `fd`.
pid_t LiveWithout(int fd, int* release) {
  int hold[2], ready[2];
  if (pipe2(hold, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    char c = 0;
    close(fd);
    close(hold[1]);
    close(ready[0]);
    ssize_t n = write(ready[1], &c, 1);
    n = read(hold[0], &c, 1);
    _exit(n < 0 ? 1 : 0);
  }
  close(hold[0]);
  close(ready[1]);
  char c;
  ssize_t n = read(ready[0], &c, 1);
  close(ready[0]);
  *release = hold[1];
  return n == 1 ? pid : -1;
}

// Every way a hand-over is refused, each with its reason written into the
// region for the client (when it can be mapped).
TEST(RegionReceive, RefusesWhatIsNotASoundRegionOfTheSender) {
  struct Case {
    const char* what;
    uint32_t refusal;
    std::function<void(Region&, pid_t*, int*, int*)> spoil;  // region, sender pid, memfd, eventfd
  };
  const Case cases[] = {
      {"sound", VRN_REFUSED_NONE, [](Region&, pid_t*, int*, int*) {}},
      {"wrong magic", VRN_REFUSED_MAGIC,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->magic = 1; }},
      {"wrong version", VRN_REFUSED_VERSION,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->version = VRN_REGION_VERSION + 1; }},
      {"lane size no power of two", VRN_REFUSED_GEOMETRY,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->laneBytes = LANE_BYTES + 8; }},
      {"more lanes than the memfd holds", VRN_REFUSED_SIZE,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->laneCount = LANES + 1; }},
      {"consumed beyond published", VRN_REFUSED_INDICES,
       [](Region& r, pid_t*, int*, int*) { RegionLane(r, 2)->consumed = 64; }},
      {"published beyond a lane's room", VRN_REFUSED_INDICES,
       [](Region& r, pid_t*, int*, int*) { RegionLane(r, 0)->published = 2 * LANE_BYTES; }},
      {"lanes used beyond the lanes", VRN_REFUSED_INDICES,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->lanesUsed = LANES + 1; }},
      {"another pid in the header", VRN_REFUSED_OWNER,
       [](Region& r, pid_t*, int*, int*) { RegionHeaderOf(r)->ownerPid = 1; }},
      {"the eventfd is a pipe", VRN_REFUSED_DESCRIPTORS,
       [](Region&, pid_t*, int*, int* eventFd) {
         int fds[2];
         ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
         close(fds[1]);
         close(*eventFd);
         *eventFd = fds[0];
       }},
      {"the memfd is a regular file", VRN_REFUSED_DESCRIPTORS,
       [](Region&, pid_t*, int* memFd, int*) {
         close(*memFd);
         *memFd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Region r;
    ASSERT_TRUE(RegionCreate(LANES, LANE_BYTES, &r));
    RegionPrepareOffer(r);
    pid_t pid = getpid();
    int memFd = dup(r.memFd);
    int eventFd = dup(r.eventFd);
    c.spoil(r, &pid, &memFd, &eventFd);
    Region received;
    EXPECT_EQ(RegionReceive(memFd, eventFd, pid, getuid(), &received), c.refusal);
    if (c.refusal == VRN_REFUSED_NONE) {
      EXPECT_NE(received.base, nullptr);
      RegionRelease(&received);
    } else {
      EXPECT_EQ(received.base, nullptr);
      if (c.refusal != VRN_REFUSED_DESCRIPTORS) {
        EXPECT_EQ(RegionHeaderOf(r)->answer, static_cast<uint32_t>(VRN_ANSWER_REFUSED));
        EXPECT_EQ(RegionHeaderOf(r)->refusal, c.refusal);
      }
    }
    RegionRelease(&r);
  }

  // A region in another process's name: that process must hold the memfd.
  Region r;
  ASSERT_TRUE(RegionCreate(LANES, LANE_BYTES, &r));
  int release = -1;
  const pid_t other = LiveWithout(r.memFd, &release);
  ASSERT_GT(other, 0);
  RegionHeaderOf(r)->ownerPid = static_cast<uint32_t>(other);
  Region received;
  EXPECT_EQ(RegionReceive(dup(r.memFd), dup(r.eventFd), other, getuid(), &received), VRN_REFUSED_OWNER);
  close(release);
  waitpid(other, nullptr, 0);
  RegionRelease(&r);
}

// The client withdraws an offer nobody answered; an answer that comes later
// finds it withdrawn and is not given.
TEST(RegionReceive, AnOfferWithoutAnswerIsWithdrawn) {
  Region r;
  ASSERT_TRUE(RegionCreate(LANES, LANE_BYTES, &r));
  RegionPrepareOffer(r);
  EXPECT_EQ(RegionAwaitAnswer(r, 20), static_cast<uint32_t>(VRN_ANSWER_WITHDRAWN));
  EXPECT_FALSE(RegionAnswer(r, VRN_ANSWER_ACCEPTED, VRN_REFUSED_NONE, getpid()));
  RegionPrepareOffer(r);
  EXPECT_TRUE(RegionAnswer(r, VRN_ANSWER_ACCEPTED, VRN_REFUSED_NONE, getpid()));
  EXPECT_EQ(RegionAwaitAnswer(r, 20), static_cast<uint32_t>(VRN_ANSWER_ACCEPTED));
  RegionRelease(&r);
}

}  // namespace
