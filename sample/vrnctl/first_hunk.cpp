#include "first_hunk.h"

#include <algorithm>

namespace {

// Beyond this many changes the script is not worked out: the memory of
// the search grows with their square.
constexpr long MAX_CHANGES = 1000;
constexpr size_t FALLBACK_LINES = 3;

using Lines = std::vector<const std::string*>;

// The edit script of a[a0, a0+n) against b[b0, b0+m), appended to `ops`.
// False when it needs more than MAX_CHANGES changes.
bool Script(const Lines& a, size_t a0, long n, const Lines& b, size_t b0, long m, std::vector<HunkLine>* ops) {
  const long max = std::min(n + m, MAX_CHANGES);
  const long offset = max + 1;
  std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
  std::vector<std::vector<long>> trace;
  long found = -1;
  for (long d = 0; d <= max && found < 0; ++d) {
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      long x = k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset]) ? v[k + 1 + offset]
                                                                          : v[k - 1 + offset] + 1;
      long y = x - k;
      while (x < n && y < m && *a[a0 + x] == *b[b0 + y]) ++x, ++y;
      v[k + offset] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Back from the end through the kept rows, collecting the script reversed.
  std::vector<HunkLine> reversed;
  long x = n, y = m;
  for (long d = found; d > 0; --d) {
    const std::vector<long>& row = trace[static_cast<size_t>(d)];
    const long k = x - y;
    const bool down = k == -d || (k != d && row[k - 1 + offset] < row[k + 1 + offset]);
    const long prevK = down ? k + 1 : k - 1;
    const long prevX = row[prevK + offset];
    const long prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      --x, --y;
      reversed.push_back({' ', a0 + x, b0 + y});
    }
    if (down) {
      --y;
      reversed.push_back({'+', a0 + x, b0 + y});
    } else {
      --x;
      reversed.push_back({'-', a0 + x, b0 + y});
    }
  }
  while (x > 0 && y > 0) {
    --x, --y;
    reversed.push_back({' ', a0 + x, b0 + y});
  }
  ops->insert(ops->end(), reversed.rbegin(), reversed.rend());
  return true;
}

}  // namespace

std::vector<HunkLine> FirstHunk(const Lines& a, const Lines& b, size_t context) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && *a[prefix] == *b[prefix]) ++prefix;
  if (prefix == a.size() && prefix == b.size()) return {};
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         *a[a.size() - 1 - suffix] == *b[b.size() - 1 - suffix])
    ++suffix;
  std::vector<HunkLine> ops;
  const size_t from = prefix > context ? prefix - context : 0;
  for (size_t i = from; i < prefix; ++i) ops.push_back({' ', i, i});
  const long n = static_cast<long>(a.size() - prefix - suffix);
  const long m = static_cast<long>(b.size() - prefix - suffix);
  if (!Script(a, prefix, n, b, prefix, m, &ops)) {
    for (size_t i = 0; i < FALLBACK_LINES && i < static_cast<size_t>(n); ++i) ops.push_back({'-', prefix + i, prefix});
    for (size_t i = 0; i < FALLBACK_LINES && i < static_cast<size_t>(m); ++i) ops.push_back({'+', prefix, prefix + i});
    return ops;
  }
  for (size_t i = 0; i < suffix && i <= 2 * context; ++i)
    ops.push_back({' ', a.size() - suffix + i, b.size() - suffix + i});
  // Up to the first run of more than 2 × context equal lines after a change,
  // which ends the hunk `context` lines into it.
  size_t end = ops.size(), equalRun = 0;
  bool changed = false;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].op != ' ') {
      changed = true;
      equalRun = 0;
      continue;
    }
    if (changed && ++equalRun > 2 * context) {
      end = i + 1 - equalRun + context;
      break;
    }
  }
  if (end == ops.size()) {
    // Trailing equal lines beyond the context go.
    size_t trailing = 0;
    while (trailing < ops.size() && ops[ops.size() - 1 - trailing].op == ' ') ++trailing;
    if (trailing > context) end = ops.size() - trailing + context;
  }
  ops.resize(end);
  return ops;
}
