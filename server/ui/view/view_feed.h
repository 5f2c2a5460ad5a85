// The hand-over of trace lines from the server's threads to the window thread.
//
// Any thread pushes lines one at a time; the window thread takes all that
// arrived since its last take in one go. Only the first line after a take
// wakes the window, so a flood costs one wake-up and one take per drain of
// the view, not one per line.
//
// Between two takes the feed keeps the newest `keepLines` lines (the view's
// bound: older ones could never be shown), or, while the view has a filter
// (any line may be one that it shows), every line up to FEED_FILTER_BYTES of
// text. Lines that do
// not fit are dropped oldest first and counted.
#ifndef VRN_UI_VIEW_FEED_H
#define VRN_UI_VIEW_FEED_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "mutex.h"

constexpr std::size_t FEED_FILTER_BYTES = 8u << 20;

class ViewFeed {
 public:
  struct Batch {
    std::deque<std::string> lines;  // oldest first
    std::uint64_t dropped = 0;      // lines before them that were not kept
  };

  // `wake` runs on the pushing thread, outside the feed's lock, when the feed
  // goes from empty to holding a line.
  ViewFeed(std::size_t keepLines, std::function<void()> wake)
      : keepLines_(keepLines), wake_(std::move(wake)) {}

  // Any thread.
  void Push(std::string line) LOCKS_EXCLUDED(mutex_);
  // Window thread: everything since the last take.
  Batch Take() LOCKS_EXCLUDED(mutex_);
  // Window thread: keep every line until it is taken (a filter is in use).
  void KeepAll(bool all) LOCKS_EXCLUDED(mutex_);

 private:
  const std::size_t keepLines_;
  const std::function<void()> wake_;
  Mutex mutex_;
  std::deque<std::string> lines_ GUARDED_BY(mutex_);
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
  std::uint64_t dropped_ GUARDED_BY(mutex_) = 0;
  bool keepAll_ GUARDED_BY(mutex_) = false;
  bool woken_ GUARDED_BY(mutex_) = false;
};

#endif  // VRN_UI_VIEW_FEED_H
