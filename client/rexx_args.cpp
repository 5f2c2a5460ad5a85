/*
 * Both functions work from a pointer and a length, so the text needs no terminator, and they write
 * their output only when they return true.
 */
#include "rexx_args.h"

#include <string.h>

bool ParseTraceLevel(const char* text, size_t length, long* level) {
  if (text == nullptr) return false;
  size_t i = 0;
  bool negative = length > 0 && text[0] == '-';
  if (negative) i = 1;
  size_t digits = length - i;
  // Six digits keep the value within 999999, so the loop cannot overflow a long; a lone minus sign
  // leaves zero digits and fails here.
  if (digits < 1 || digits > 6) return false;
  long value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *level = negative ? -value : value;
  return true;
}

bool CopyArgument(const char* text, size_t length, char* out, size_t size) {
  if (text == nullptr || size == 0) return false;
  size_t n = length < size - 1 ? length : size - 1;
  const void* nul = memchr(text, '\0', n);
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - text);
  memcpy(out, text, n);
  out[n] = '\0';
  return true;
}
