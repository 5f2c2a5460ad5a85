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

size_t Utf8ValidLength(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  const unsigned c = s[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  unsigned cp = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (!IsContinuation(s[i])) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
