#include "timeline_model.h"

#include <algorithm>

namespace {

uint64_t Key(uint32_t pid, uint32_t tid, bool unregistered) {
  return unregistered ? UINT64_MAX : (uint64_t{pid} << 32 | tid);
}

}  // namespace

void TimelineModel::Configure(const TimelineTexts& texts, bool perProcess, int64_t gapNs) {
  texts_ = texts;
  perProcess_ = perProcess;
  gapNs_ = std::max<int64_t>(gapNs, 1);
}

void TimelineModel::Clear() {
  ticks_.clear();
  lanes_.clear();
  laneByKey_.clear();
  openBand_.clear();
  bands_.clear();
  bandsDropped_ = 0;
  spans_.clear();
  lastSeq_ = 0;
  maxNs_ = INT64_MIN;
}

uint32_t TimelineModel::Lane(uint32_t pid, uint32_t tid, bool unregistered, std::string_view name) {
  const uint64_t key = Key(pid, tid, unregistered);
  const auto it = laneByKey_.find(key);
  if (it != laneByKey_.end()) {
    // A registration names the lane; a later line of a new registration of
    // the same ids may name it anew.
    std::string& kept = lanes_[it->second].name;
    if (!name.empty() && name != kept) kept.assign(name);
    return it->second;
  }
  TimelineLane lane;
  lane.pid = unregistered ? 0 : pid;
  lane.tid = unregistered ? 0 : tid;
  lane.unregistered = unregistered;
  lane.name.assign(name);
  lanes_.push_back(std::move(lane));
  openBand_.push_back(-1);
  const auto index = static_cast<uint32_t>(lanes_.size() - 1);
  laneByKey_.emplace(key, index);
  return index;
}

uint32_t TimelineModel::LaneOf(const LineRecord& r, std::string_view text, std::string_view name) {
  if (r.kind == LineKind::Registry) {
    if (text == texts_.threadRegistered || text == texts_.threadRemoved)
      return Lane(r.pid, r.tid, false, name);
    if (text == texts_.processRegistered || text == texts_.processRemoved)
      return Lane(r.pid, 0, false, name);
  }
  if (name.empty()) {
    // A thread that never registered, of a process that did, is shown under
    // its process's name: it goes to its process's lane.
    const auto process = laneByKey_.find(Key(r.pid, 0, false));
    if (r.pid != 0 && process != laneByKey_.end()) return process->second;
    return Lane(0, 0, true, std::string_view());
  }
  const uint32_t tid = perProcess_ ? 0 : r.tid;
  return Lane(r.pid, tid, false, name);
}

void TimelineModel::EndBand(uint32_t lane, int64_t ns) {
  const int64_t open = openBand_[lane];
  openBand_[lane] = -1;
  if (open < 0 || static_cast<uint64_t>(open) < bandsDropped_) return;
  TimelineBand& band = bands_[static_cast<size_t>(static_cast<uint64_t>(open) - bandsDropped_)];
  band.endNs = std::max(ns, band.startNs);
}

void TimelineModel::Extend(int64_t orderNs) {
  if (!spans_.empty() && orderNs - spans_.back().lastNs <= gapNs_) {
    spans_.back().lastNs = orderNs;
    return;
  }
  TimelineSpan span{orderNs, orderNs, 0, 0};
  if (!spans_.empty()) {
    const TimelineSpan& last = spans_.back();
    span.before = last.before + (last.lastNs - last.firstNs);
    span.ordinal = last.ordinal + 1;
  }
  spans_.push_back(span);
}

void TimelineModel::Add(const LineRecord& r) {
  lastSeq_ = std::max(lastSeq_, r.seq);
  if (r.kind == LineKind::Mark) return;
  const std::string_view text(r.text, r.textLength);
  const std::string_view name(r.name, r.nameLength);
  const uint32_t lane = LaneOf(r, text, name);
  TimelineLane& l = lanes_[lane];
  maxNs_ = std::max(maxNs_, r.timeNs);

  TickKind kind = TickKind::Line;
  if (r.kind == LineKind::Kill || r.kind == LineKind::Lost) kind = TickKind::Alarm;
  if (r.kind == LineKind::Registry) {
    if (text == texts_.threadRegistered || text == texts_.processRegistered) {
      l.startNs = r.timeNs;
      l.endNs = TIMELINE_OPEN;
    } else if (text == texts_.threadRemoved || text == texts_.processRemoved) {
      l.endNs = r.timeNs;
      EndBand(lane, r.timeNs);
    }
  }
  if (r.flags & LINE_ECHO) {
    kind = TickKind::Echo;
    EndBand(lane, r.timeNs);
    openBand_[lane] = static_cast<int64_t>(bandsDropped_ + bands_.size());
    bands_.push_back(TimelineBand{r.seq, lane, r.timeNs, TIMELINE_OPEN, std::string(text)});
  }
  ticks_.push_back(TimelineTick{r.seq, r.timeNs, maxNs_, lane, kind});
  ++l.ticks;
  Extend(maxNs_);
}

void TimelineModel::DropBefore(uint64_t first) {
  while (!ticks_.empty() && ticks_.front().seq < first) {
    --lanes_[ticks_.front().lane].ticks;
    ticks_.pop_front();
  }
  while (!bands_.empty() && bands_.front().seq < first) {
    const uint32_t lane = bands_.front().lane;
    if (openBand_[lane] == static_cast<int64_t>(bandsDropped_)) openBand_[lane] = -1;
    bands_.pop_front();
    ++bandsDropped_;
  }
  if (ticks_.empty()) {
    spans_.clear();
    return;
  }
  const int64_t from = ticks_.front().orderNs;
  while (!spans_.empty() && spans_.front().lastNs < from) spans_.pop_front();
  if (!spans_.empty() && spans_.front().firstNs < from) {
    spans_.front().before += from - spans_.front().firstNs;
    spans_.front().firstNs = from;
  }
}

std::vector<uint32_t> TimelineModel::LaneOrder() const {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < lanes_.size(); ++i)
    if (lanes_[i].ticks > 0) order.push_back(i);
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    const TimelineLane& x = lanes_[a];
    const TimelineLane& y = lanes_[b];
    if (x.unregistered != y.unregistered) return y.unregistered;
    if (x.pid != y.pid) return x.pid < y.pid;
    return x.tid < y.tid;
  });
  return order;
}

size_t TimelineModel::FirstTickFrom(int64_t ns) const {
  return static_cast<size_t>(
      std::lower_bound(ticks_.begin(), ticks_.end(), ns,
                       [](const TimelineTick& t, int64_t v) { return t.orderNs < v; }) -
      ticks_.begin());
}

size_t TimelineModel::EmptyLanes() const {
  return static_cast<size_t>(
      std::count_if(lanes_.begin(), lanes_.end(), [](const TimelineLane& l) { return l.ticks == 0; }));
}
