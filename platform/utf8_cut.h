// Cutting UTF-8 text to a byte limit without splitting a character.
#ifndef VRN_PLATFORM_UTF8_CUT_H
#define VRN_PLATFORM_UTF8_CUT_H

#include <stddef.h>

// The length to keep of `text` (`length` bytes) so that at most `limit` bytes
// remain: `length` when it fits; else `limit`, moved back to the start of the
// character that the cut would split (a lead byte at most 3 bytes before the
// cut whose sequence reaches past it). Bytes that are not UTF-8, such as a run
// of continuation bytes without a lead byte, are cut at `limit` as they are.
size_t Utf8CutLength(const char* text, size_t length, size_t limit);

#endif  // VRN_PLATFORM_UTF8_CUT_H
