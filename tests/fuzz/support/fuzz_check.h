// Checks the fuzz targets share. A failed check prints what broke and aborts,
// which libFuzzer reports as a crash with the input that caused it.
#ifndef VRN_TESTS_FUZZ_CHECK_H
#define VRN_TESTS_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

inline void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates).
inline bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    if (len == 3 && ((c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
                     (c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0))) {
      return false;
    }
    if (len == 4 && ((c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90) ||
                     (c == 0xF4 && static_cast<unsigned char>(s[i + 1]) >= 0x90))) {
      return false;
    }
    i += len;
  }
  return true;
}

// `buffer` of `size` bytes holds the first `n` bytes of `whole`, copied to
// fit: terminated after them within the buffer, whole when it fits, else cut
// at the end of the buffer or up to three bytes before it, never inside a
// character of a text that is UTF-8.
inline void CheckTextCut(const std::string& whole, const char* buffer, size_t n, size_t size) {
  const size_t limit = size - 1;
  Check(n < size && buffer[n] == '\0', "the copy is terminated within the buffer");
  Check(whole.compare(0, n, buffer, n) == 0, "the copy is the text's start");
  if (whole.size() <= limit) {
    Check(n == whole.size(), "a text that fits is whole");
  } else {
    Check(n + 3 >= limit, "a long text is cut at the limit or a character before");
  }
  Check(!ValidUtf8(whole) || ValidUtf8(std::string(buffer, n)), "no character split");
}

#endif  // VRN_TESTS_FUZZ_CHECK_H
