#include "trace_check.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string SenderName(char tag, int index) {
  // Three characters whatever the index, as ParseBenchLine reads them: each
  // hundred senders takes the next letter.
  char name[8];
  snprintf(name, sizeof name, "%c%02d", static_cast<char>(tag + index / 100), index % 100);
  return name;
}

void FormatBenchMessage(const std::string& sender, long seq, char* out) {
  snprintf(out, BENCH_MESSAGE_SIZE, BENCH_MESSAGE_FORMAT, sender.c_str(), seq);
}

bool ParseBenchLine(const char* line, size_t length, std::string* sender, long* seq) {
  const char* end = line + length;
  // Lines in the mapped file have no string end, so the search is bounded by length.
  const char* at = static_cast<const char*>(memmem(line, length, " > ", 3));
  if (!at) return false;
  const char* p = at + 3;
  // "s03 0000000042 " at least
  if (end - p < 15 || p[0] < 'a' || p[0] > 'z' || p[1] < '0' || p[1] > '9' || p[2] < '0' ||
      p[2] > '9' || p[3] != ' ' || p[14] != ' ')
    return false;
  long value = 0;
  for (int i = 4; i < 14; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + (p[i] - '0');
  }
  sender->assign(p, 3);
  *seq = value;
  return true;
}

namespace {

struct SenderState {
  long sent = 0;
  long highest = -1;
  std::vector<unsigned char> seen;
};

}  // namespace

CheckResult CheckTraceFile(const std::string& path, const std::map<std::string, long>& sent,
                           bool othersAllowed) {
  CheckResult r;
  std::map<std::string, SenderState> state;
  for (const auto& s : sent) {
    SenderState& st = state[s.first];
    st.sent = s.second;
    st.seen.assign(static_cast<size_t>(s.second), 0);
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Without a file, all that was sent counts as lost and readable stays false.
    for (const auto& s : sent) r.lost += s.second;
    return r;
  }
  struct stat st;
  size_t size = fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  const char* data = nullptr;
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) data = static_cast<const char*>(map);
  }
  close(fd);
  r.readable = size == 0 || data != nullptr;
  std::string sender;
  long seq = 0;
  for (size_t pos = 0; data && pos < size;) {
    const char* nl = static_cast<const char*>(memchr(data + pos, '\n', size - pos));
    size_t length = nl ? static_cast<size_t>(nl - (data + pos)) : size - pos;
    if (ParseBenchLine(data + pos, length, &sender, &seq)) {
      auto it = state.find(sender);
      if (it == state.end() || seq >= it->second.sent) {
        // A number past the sent count is unexpected even when other senders are allowed: with 5
        // sent, 5 is already too high.
        if (it != state.end() || !othersAllowed) ++r.unexpected;
      } else {
        SenderState& s = it->second;
        ++r.found;
        if (s.seen[static_cast<size_t>(seq)]++) ++r.duplicates;
        // A repeat of an older line counts here too: 0, 2, 1, 1 gives one duplicate and two out of
        // order.
        if (seq < s.highest) ++r.outOfOrder;
        else s.highest = seq;
      }
    }
    // Steps over the newline; a last line without one is still parsed, then pos passes size and
    // the loop ends.
    pos += length + 1;
  }
  if (data) munmap(const_cast<char*>(data), size);
  for (const auto& s : state) {
    for (unsigned char seen : s.second.seen) r.lost += seen == 0;
  }
  return r;
}

std::string DescribeCheck(const CheckResult& r) {
  char text[200];
  if (!r.readable) return "file unreadable";
  if (r.Clean()) {
    snprintf(text, sizeof text, "%ld lines, all there in order", r.found);
  } else {
    snprintf(text, sizeof text, "%ld lines: %ld lost, %ld twice, %ld out of order, %ld unexpected",
             r.found, r.lost, r.duplicates, r.outOfOrder, r.unexpected);
  }
  return text;
}
