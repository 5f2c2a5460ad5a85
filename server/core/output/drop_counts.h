// What the server could not deliver, counted since it started: elements it
// dropped off the queue, and lines it could not write. This file owns every
// such count; any thread counts, any thread reads.
//
// - malformed: elements that no client library sends: shorter than the
//   request word, code 0 from the socket (only the session watcher gives
//   those), a code without a meaning, anything that is not exactly one record.
// - otherUser: datagrams of another user (or without the sender's
//   credentials), dropped unread by the queue.
// - lost lines: lines that could not be written to a file (full disk, I/O
//   error): trace lines, mark lines, header and footer copies; per file name.
// - ended while writing: records of the shared-memory transport whose
//   writer's process ended between starting and finishing them (at most one
//   per thread of that process).
// - unfiled lines: trace lines of a sender that is not registered (its
//   registration failed or never came) that went to no file, per process:
//   the view shows them, nothing else keeps them.
//
// The backlog between the reader and the dispatcher never drops an element:
// while it is full the reader stops reading and a client's send waits, and a
// send that gives up returns FALSE to the client, whose library counts it and
// reports it in the trace (vrn.h). Nothing that the queue accepted is counted
// here, so nothing here counts twice.
//
// State: one record for the process (DropCounters, below). The element counts
// are atomics; the lost lines per file are guarded by its `lostMutex`, a leaf
// lock (nothing else is taken or called while it is held), so callers may
// hold RegistryMutex.
//
// Notice: the first count after the counts were last read posts one
// postDropCounts to the window (window_iface.h), so a flood of drops costs
// one post per read of the counts, and the window shows each change.
#ifndef VRN_CORE_DROP_COUNTS_H
#define VRN_CORE_DROP_COUNTS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mutex.h"

enum DropKind { DROP_MALFORMED = 0, DROP_OTHER_USER = 1 };

struct DropCounters {
  std::atomic<uint64_t> malformed{0};
  std::atomic<uint64_t> otherUser{0};
  std::atomic<uint64_t> lostTotal{0};
  std::atomic<uint64_t> endedWriting{0};
  Mutex lostMutex;
  std::map<std::string, uint64_t> lostByName GUARDED_BY(lostMutex);
  std::atomic<uint64_t> unfiledTotal{0};
  std::map<uint32_t, uint64_t> unfiledByPid GUARDED_BY(lostMutex);
  // Set by the count that posted the notice, cleared by the read of the
  // counts. The counts and this flag use sequentially consistent order: a
  // count that finds the flag still set comes before the read's clearing of
  // it, so that read sees the count.
  std::atomic<bool> noticePending{false};
};

// The server's counts; every function below counts into or reads them.
DropCounters& ServerDropCounters();

// One element of `kind` was dropped. Any thread; takes no lock.
void CountDrop(DropKind kind);

// `lines` lines (one by default) could not be written to the file `fileName`
// ("" when the file's name is not known); a write of a batch of lines that
// fails is counted in one call. Any thread.
void CountLostLine(const std::string& fileName, uint64_t lines = 1);

// `records` records were lost because their writer's process ended while
// writing them. Any thread.
void CountEndedWriting(uint64_t records);

// One trace line of an unregistered sender of process `pid` went to no file.
// Any thread. At most MAX_UNFILED_PROCESSES processes are told apart; the
// lines of further ones are counted under pid 0.
constexpr size_t MAX_UNFILED_PROCESSES = 1024;
void CountUnfiledLine(uint32_t pid);

struct DropCounts {
  uint64_t malformed = 0;
  uint64_t otherUser = 0;
  uint64_t lostLines = 0;  // all files together
  uint64_t endedWriting = 0;
  bool Any() const {
    return malformed != 0 || otherUser != 0 || lostLines != 0 || endedWriting != 0;
  }
};

// The counts now. Reading arms the notice again: the next count after this
// call posts postDropCounts. Any thread.
DropCounts ReadDropCounts();

// The element counts one by one, for the status report's counters
// (status_report.h); they leave the notice as it is. Any thread.
uint64_t MalformedElementCount();
uint64_t OtherUserElementCount();
uint64_t EndedWritingCount();

// The lost lines per file name, by name; a closed file keeps its count.
struct LostLines {
  std::string fileName;
  uint64_t count;
};
std::vector<LostLines> LostTraceLines();
uint64_t LostTraceLinesTotal();

// The unfiled lines per process, by pid; an ended process keeps its count.
struct UnfiledLines {
  uint32_t pid;
  uint64_t count;
};
std::vector<UnfiledLines> UnfiledTraceLines();
uint64_t UnfiledTraceLinesTotal();

#endif  // VRN_CORE_DROP_COUNTS_H
