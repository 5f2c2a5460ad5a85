#include "utf8_cut.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the sequence that lead byte `c` starts; 0 for a byte that starts none.
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 0;
  if (c >= 0xC0) return 2;
  return 0;
}

}  // namespace

size_t Utf8CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  if (!IsContinuation(bytes[limit])) return limit;
  for (size_t back = 1; back <= 3 && back <= limit; ++back) {
    const unsigned char c = bytes[limit - back];
    if (IsContinuation(c)) continue;
    // The character starting here is split only when it reaches past the cut.
    return SequenceLength(c) > back ? limit - back : limit;
  }
  return limit;
}
