// The reading side of the shared-memory transport: the regions a server (or
// the tests' stand-in for one) reads, and the order in which their records
// may be handed out, merged with one more stream of the caller's (its socket
// elements). One thread uses a RegionSet.
//
// Keys. A record's key is the CLOCK_MONOTONIC time of its call, but never
// less than the time its region was handed over (records the region held
// then arrive with the hand-over). A socket element's key is the time the
// caller took it off the socket, so its stream is in key order by itself.
// A record whose time lies after the moment it was found is unsound.
//
// The rule: a record goes out only when every call that returned before its
// call began has been found. One round:
//   1. the caller takes its socket elements and notes the socket's bound:
//      the time of the take when it took them all (every later element gets
//      a later key), else the key of the first one left;
//   2. RegionSetScan reads the clock, then collects what every lane has
//      published, and returns that time as the regions' bound;
//   3. the caller hands out, in key order, its elements and the records
//      (RegionSetPeek / RegionSetTake) whose keys lie below both bounds, a
//      socket element first at equal keys;
//   4. after the caller has written what it took, RegionSetRelease gives the
//      room back to the writers.
// Why it holds: a record handed out has a key below the bound, so its call
// began before the scan did; a call that returned before that one began
// returned before the scan, and its writer had published it by then (a
// publish is followed by a full fence in the writer's call), so the scan
// found it, and its smaller key puts it first. A record published later
// waits for a later round, and one being written needs no wait at all: its
// call has not returned.
#ifndef VRN_PLATFORM_REGION_READER_H
#define VRN_PLATFORM_REGION_READER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <vector>

#include "queue.h"
#include "region.h"

constexpr int64_t REGION_NO_BOUND = INT64_MAX;

// One lane as the reader follows it.
struct ReaderLane {
  uint64_t readPos = 0;   // the next record to hand out
  uint64_t scanPos = 0;   // the end of what the scans have collected
  uint32_t nextSeq = 0;   // the number the record at scanPos must carry
  bool seqKnown = false;  // false until the first record after the hand-over
  bool taken = false;     // records were handed out since the last release
  // When the scan that last collected records of this lane read its end: no
  // record collected by then can have been called later. A record that says
  // otherwise (by more than a millisecond) damages the region; within that,
  // its key is taken as this time.
  int64_t collectNs = 0;
  // The record at readPos, once looked at: a checked copy of its header,
  // its text and its key.
  bool headKnown = false;
  VrnRegionRecord head{};
  const char* headText = nullptr;
  int64_t headKey = 0;
};

// One region being read. Made by the caller from a received region.
struct ReaderRegion {
  Region region;
  pid_t pid = 0;          // its process, by the kernel's credentials
  int pidFd = -1;         // that process's pidfd (the caller polls it)
  int64_t attachKey = 0;  // the key of its hand-over
  bool ended = false;     // its process has ended: nothing more can come (set by the caller)
  bool damaged = false;   // a record was unsound: nothing more is read
  std::vector<ReaderLane> lanes;  // one per lane of the region
};

struct RegionSet {
  std::vector<ReaderRegion*> regions;
};

// A record to hand out.
struct RegionPick {
  ReaderRegion* region = nullptr;
  uint32_t lane = 0;
  uint64_t pos = 0;
  int64_t key = 0;
  VrnRegionRecord header{};  // a checked copy
  const char* text = nullptr;  // header.textLength bytes in the region, valid until the release
};

// The region that element `e` (RQ_REGION_HANDOVER, of this process's user)
// hands over: its owner's pidfd opened first (so that a process that has
// ended, or a number used again, is never watched in its place), and checked
// as RegionReceive does (which answers a refusal). Not answered "accepted"
// yet: that is AnswerRegionAccepted's, at the region's place in the order.
// The element's descriptors are taken in any case. nullptr when it is
// refused (`*refusal` says why; the client stays on the socket). The caller
// owns the result.
ReaderRegion* CheckRegionHandover(QueueElement* e, uint32_t* refusal);

// Answers "accepted", with this process as the server. Given by the one that
// merges, where the region takes its place: the client writes its first
// record only after it has the answer, so that record's call comes after
// everything merged before it. False when the client had withdrawn its offer
// meanwhile (it sends on the socket): the region must not be read then.
bool AnswerRegionAccepted(ReaderRegion* r);

// CheckRegionHandover and AnswerRegionAccepted at once; nullptr when refused
// or withdrawn (`*refusal` VRN_REFUSED_NONE then).
ReaderRegion* AcceptRegionHandover(QueueElement* e, uint32_t* refusal);

// Adds `r` (ownership passes to the set), read from each lane's consumed
// position on, its records keyed from `attachKey` on.
void RegionSetAdd(RegionSet* set, ReaderRegion* r, int64_t attachKey);

// The same memfd as one the set holds already (a client that hands its
// region over again): that one, else nullptr.
ReaderRegion* RegionSetFind(RegionSet* set, const Region& r);

// Step 2 of a round: collects what the lanes have published and returns the
// regions' bound, the CLOCK_MONOTONIC time just before. A region whose lanes
// hold unsound records is marked damaged and read no further.
int64_t RegionSetScan(RegionSet* set);

// The collected record with the smallest key below `limit`, not handed out
// yet: true and `pick` filled, else false.
bool RegionSetPeek(RegionSet* set, int64_t limit, RegionPick* pick);
// Hands `pick` out: the next peek looks past it.
void RegionSetTake(RegionSet* set, const RegionPick& pick);
// Takes back a record handed out but not used (the reader ends before it):
// its lane is read again from there, and its room is not given back.
void RegionSetUntake(RegionSet* set, const RegionPick& pick);

// Step 4: every record handed out so far is written; its room goes back to
// the writers, who are woken when they wait for it.
void RegionSetRelease(RegionSet* set);

// True when some lane holds a record that is published and not handed out.
bool RegionSetHasWork(const RegionSet* set);

// A stop that loses nothing: sets every region's `closed`, so that from now
// on no writer begins a record (it takes its request elsewhere), and returns
// once the flags are seen before any later look at the lanes.
void RegionSetClose(RegionSet* set);

// True when a lane of a region whose process lives (not ended, not damaged)
// is in the middle of a record: after RegionSetClose, a record that will
// still come.
bool RegionSetWriting(const RegionSet* set);

// The requests with request word `code` that the set's regions hold and
// that were not written (from each lane's consumed position to its published
// end), for a server that ends before it wrote them: they wait there for the
// next server. Stops at an unsound record of a lane.
uint64_t RegionSetUnwritten(RegionSet* set, uint32_t code);
// The same for one region (also one not in a set).
uint64_t RegionUnwritten(ReaderRegion* r, uint32_t code);

// A region whose process has ended and whose every published record was
// handed out and released: it is finished. Moves the finished and the
// damaged regions out of the set into `out` (the caller releases them).
void RegionSetTakeFinished(RegionSet* set, std::vector<ReaderRegion*>* out);

// The records a finished region lost: lanes whose writer's process ended in
// the middle of a record (at most one per lane).
uint32_t RegionLostRecords(const ReaderRegion& r);

// Sets every region's `roomLimit` so that the lanes in use of all regions
// together may hold about `budgetBytes` (a lane at least
// REGION_MIN_ROOM_BYTES, at most all of it).
constexpr uint32_t REGION_MIN_ROOM_BYTES = 32 * 1024;
void RegionSetLimitRoom(RegionSet* set, uint64_t budgetBytes);

// Before sleeping: sets every region's `asleep`, so that the next publish
// wakes the caller; and clears them again on waking.
void RegionSetSleep(RegionSet* set, bool asleep);

// Releases a region taken out of the set (or never put into one): with
// `letGo`, the server tells its client that it lets go of it (`closed`, and
// writers waiting for room are woken); then unmaps it and closes its
// descriptors and pidfd. Harmless on nullptr.
void ReaderRegionFree(ReaderRegion* r, bool letGo = true);

#endif  // VRN_PLATFORM_REGION_READER_H
