/*
 * Each fill reads from the last offset to the file's current size and appends the bytes to the
 * pending text.
 */
#include "tail_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

TailReader::TailReader(std::string path) : path_(std::move(path)) {}

TailReader::~TailReader() {
  if (fd_ >= 0) close(fd_);
}

bool TailReader::Fill() {
  if (fd_ < 0) {
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || st.st_size <= offset_) return false;
  size_t want = static_cast<size_t>(st.st_size - offset_);
  size_t old = pending_.size();
  pending_.resize(old + want);
  ssize_t got = pread(fd_, &pending_[old], want, offset_);
  if (got <= 0) {
    pending_.resize(old);
    return false;
  }
  // After a short read the offset moves by what came, so the next call resumes there.
  pending_.resize(old + static_cast<size_t>(got));
  offset_ += got;
  return true;
}
