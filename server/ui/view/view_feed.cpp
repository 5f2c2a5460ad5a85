#include "view_feed.h"

void ViewFeed::Push(std::string line) {
  bool wake = false;
  {
    MutexLock lock(&mutex_);
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    while (lines_.size() > keepLines_ && (!keepAll_ || bytes_ > FEED_FILTER_BYTES)) {
      bytes_ -= lines_.front().size();
      lines_.pop_front();
      ++dropped_;
    }
    if (!woken_) woken_ = wake = true;
  }
  if (wake && wake_) wake_();
}

ViewFeed::Batch ViewFeed::Take() {
  Batch batch;
  MutexLock lock(&mutex_);
  batch.lines.swap(lines_);
  batch.dropped = dropped_;
  bytes_ = 0;
  dropped_ = 0;
  woken_ = false;
  return batch;
}

void ViewFeed::KeepAll(bool all) {
  MutexLock lock(&mutex_);
  keepAll_ = all;
}
