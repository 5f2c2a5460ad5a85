// What the timeline draws, built from the kept lines (line_history.h), free
// of widgets: a lane per registered process and thread and one for the
// senders that are not registered, a tick per line at its time, the script
// reader's echo records as bands, and the spans of activity between the gaps.
//
// A line's time is its record's timeNs: the call's own clock where the record
// carries one (LINE_FINE_TIME), else the time the server read it. Lines come
// in seq order, which the times of different senders may not follow exactly;
// each tick also keeps the running maximum of the times so far (`orderNs`),
// which only grows, for searching by time and for the gaps.
//
// Lanes, by the record:
//  - a registry line "Thread registered" / "Thread removed" (the texts the
//    caller gives) starts / ends the lane of its thread; "Process registered"
//    / "Process removed" those of its process (thread id 0);
//  - in per-process mode every line with a sender's name goes to its
//    process's lane; in per-thread mode to its thread's lane (to its
//    process's when the thread id is 0);
//  - a line without a name (a sender that is not registered) goes to its
//    process's lane when there is one (the line carries the process's name),
//    else to the one lane of the unregistered; source-change marks get no
//    tick (the lanes show the change of sender already).
// An echo record (LINE_ECHO) starts a band in its lane that lasts until the
// lane's next echo or its end; a kill line or a report of lost lines is an
// alarm tick. Window thread only (or one thread at a time).
#ifndef VRN_UI_TIMELINE_MODEL_H
#define VRN_UI_TIMELINE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "line_record.h"

constexpr int64_t TIMELINE_OPEN = INT64_MAX;     // a band or lane that has not ended
constexpr int64_t TIMELINE_NO_START = INT64_MIN;  // a lane registered before the kept lines

enum class TickKind : uint8_t { Line, Alarm, Echo };

struct TimelineTick {
  uint64_t seq;
  int64_t timeNs;
  int64_t orderNs;  // the largest timeNs up to this tick
  uint32_t lane;
  TickKind kind;
};

struct TimelineLane {
  uint32_t pid = 0;
  uint32_t tid = 0;            // 0: the lane of a process
  bool unregistered = false;   // the one lane of the senders that are not registered
  std::string name;
  int64_t startNs = TIMELINE_NO_START;  // its registration, when kept
  int64_t endNs = TIMELINE_OPEN;        // its removal
  size_t ticks = 0;                     // kept ticks in it
};

struct TimelineBand {
  uint64_t seq;  // the echo record
  uint32_t lane;
  int64_t startNs;
  int64_t endNs;  // TIMELINE_OPEN until the lane's next echo or its end
  std::string text;
};

// A stretch of time without a gap longer than the gap bound.
struct TimelineSpan {
  int64_t firstNs;
  int64_t lastNs;
  int64_t before;    // the length of every span before it since the model began
  uint64_t ordinal;  // its number since the model began
};

// The texts of the registry lines that start and end lanes.
struct TimelineTexts {
  std::string threadRegistered, threadRemoved, processRegistered, processRemoved;
};

class TimelineModel {
 public:
  // `gapNs`: a quiet spell longer than this is a gap.
  void Configure(const TimelineTexts& texts, bool perProcess, int64_t gapNs);
  int64_t GapNs() const { return gapNs_; }
  // Everything goes; the lanes too.
  void Clear();
  // A record newer (by seq) than every one added before.
  void Add(const LineRecord& record);
  // The ticks and bands of lines before seq `first` go, with the spans they
  // alone made; lanes stay (with no ticks left they are not drawn).
  void DropBefore(uint64_t first);
  uint64_t LastSeq() const { return lastSeq_; }

  const std::deque<TimelineTick>& Ticks() const { return ticks_; }
  const std::vector<TimelineLane>& Lanes() const { return lanes_; }
  const std::deque<TimelineBand>& Bands() const { return bands_; }
  const std::deque<TimelineSpan>& Spans() const { return spans_; }
  // The lanes to draw, top to bottom: each process with its threads after
  // it (by pid, then tid), the unregistered last; lanes without ticks left out.
  std::vector<uint32_t> LaneOrder() const;
  // The first tick whose orderNs is at or after `ns`.
  size_t FirstTickFrom(int64_t ns) const;
  // Lanes that have no ticks left; a caller may rebuild the model when many.
  size_t EmptyLanes() const;

 private:
  uint32_t Lane(uint32_t pid, uint32_t tid, bool unregistered, std::string_view name);
  uint32_t LaneOf(const LineRecord& r, std::string_view text, std::string_view name);
  void EndBand(uint32_t lane, int64_t ns);
  void Extend(int64_t orderNs);

  TimelineTexts texts_;
  bool perProcess_ = false;
  int64_t gapNs_ = 1000000000;
  std::deque<TimelineTick> ticks_;
  std::vector<TimelineLane> lanes_;
  std::unordered_map<uint64_t, uint32_t> laneByKey_;
  std::vector<int64_t> openBand_;  // per lane: the index (since the start) of its open band, -1
  std::deque<TimelineBand> bands_;
  uint64_t bandsDropped_ = 0;  // bands gone from the front, so indexes stay valid
  std::deque<TimelineSpan> spans_;
  uint64_t lastSeq_ = 0;
  int64_t maxNs_ = INT64_MIN;
};

#endif  // VRN_UI_TIMELINE_MODEL_H
