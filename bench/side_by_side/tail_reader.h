// Follows a file that another process appends to, and hands each newly
// completed line (without its line end) to the caller. Opens the file when it
// first exists. Not thread-safe: one reader per TailReader.
#ifndef VRN_BENCH_TAIL_READER_H
#define VRN_BENCH_TAIL_READER_H

#include <stddef.h>

#include <string>

class TailReader {
 public:
  explicit TailReader(std::string path);
  ~TailReader();
  TailReader(const TailReader&) = delete;
  TailReader& operator=(const TailReader&) = delete;

  // Reads what was appended since the last call and calls `onLine(line,
  // length)` for every complete line. Returns the number of lines handed
  // over (0 when nothing new or the file does not exist yet).
  template <typename F>
  size_t Poll(F&& onLine) {
    if (!Fill()) return 0;
    size_t lines = 0;
    size_t start = 0;
    for (size_t i = scanned_; i < pending_.size(); ++i) {
      if (pending_[i] != '\n') continue;
      onLine(pending_.data() + start, i - start);
      start = i + 1;
      ++lines;
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
    return lines;
  }

 private:
  // Appends new bytes to pending_; false when there were none.
  bool Fill();

  std::string path_;
  int fd_ = -1;
  long long offset_ = 0;
  std::string pending_;
  size_t scanned_ = 0;
};

#endif  // VRN_BENCH_TAIL_READER_H
