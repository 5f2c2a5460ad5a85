// UTF-8 text: cutting it to a byte limit without splitting a character, and
// telling a valid character from bytes that are not UTF-8.
#ifndef VRN_PLATFORM_UTF8_CUT_H
#define VRN_PLATFORM_UTF8_CUT_H

#include <stddef.h>

// The length to keep of `text` (`length` bytes) so that at most `limit` bytes
// remain: `length` when it fits; else `limit`, moved back to the start of the
// character that the cut would split (a lead byte at most 3 bytes before the
// cut whose sequence reaches past it). Bytes that are not UTF-8, such as a run
// of continuation bytes without a lead byte, are cut at `limit` as they are.
size_t Utf8CutLength(const char* text, size_t length, size_t limit);

// The length of the valid UTF-8 character at `s` (`n` bytes available): 1 to
// 4, or 0 when the bytes there start none (a stray continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF, a truncated sequence).
size_t Utf8ValidLength(const unsigned char* s, size_t n);

#endif  // VRN_PLATFORM_UTF8_CUT_H
