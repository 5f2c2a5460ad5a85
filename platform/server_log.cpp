/*
 * Creates the file that a detached server gets as its standard error, and later shortens that file
 * in place through descriptor 2. The two halves meet in the open flags: trimming reads the file
 * back and depends on O_APPEND, and the opener asks for both. Failed writes are ignored, so a full
 * disk does not stop a start.
 */
#include "server_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "runtime_dir.h"
#include "vrn_status.h"

namespace {

// Continues after a short write and retries on EINTR; a return of 0 counts as failure, so the loop
// cannot spin.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string LogTimeStamp() {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

std::string ServerLogPath() {
  std::string path;
  RuntimeObjectPath(VRN_SERVER_LOG_NAME, &path);
  return path;
}

int OpenServerLogForStart(const char* commandLine) {
  RuntimeObject obj;
  if (RuntimeObjectOpen(VRN_SERVER_LOG_NAME, true, &obj) != RUNTIME_OK) return -1;
  const int fd = openat(obj.dirFd, obj.leaf.c_str(),
                        O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  RuntimeObjectClose(&obj);
  if (fd < 0) return -1;
  // A file made by an older start keeps its mode otherwise.
  fchmod(fd, 0600);
  WriteAll(fd, LogTimeStamp() + " started by process " + std::to_string(getpid()) + ": " +
                   (commandLine ? commandLine : "") + "\n");
  return fd;
}

bool TrimStderrLog(off_t maxBytes) {
  struct stat st;
  if (fstat(2, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= maxBytes) return false;
  const int flags = fcntl(2, F_GETFL);
  // Without O_APPEND the writers' offset would stay past the cut, leaving a hole.
  if (flags < 0 || !(flags & O_APPEND)) return false;
  // For a limit of 262144 bytes this keeps the last 65536.
  const off_t keep = maxBytes / 4;
  std::vector<char> tail(static_cast<size_t>(keep));
  const ssize_t n = pread(2, tail.data(), tail.size(), st.st_size - keep);
  if (n <= 0) return false;
  // The tail usually begins in the middle of a line, so everything through its first newline is
  // skipped. Without a newline nothing of the tail is kept.
  size_t from = 0;
  while (from < static_cast<size_t>(n) && tail[from] != '\n') ++from;
  if (from < static_cast<size_t>(n)) ++from;
  // The tail must already be in memory here, since the cut discards it; appending then restarts at
  // offset 0.
  if (ftruncate(2, 0) != 0) return false;
  WriteAll(2, LogTimeStamp() + " [earlier lines of this log were dropped to keep it under " +
                  std::to_string(static_cast<long long>(maxBytes)) + " bytes]\n");
  WriteAll(2, std::string(tail.data() + from, static_cast<size_t>(n) - from));
  return true;
}
