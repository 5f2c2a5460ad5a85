// Checks of the counted-string arguments that the REXX functions receive.
#ifndef VRN_CLIENT_REXX_ARGS_H
#define VRN_CLIENT_REXX_ARGS_H

#include <stddef.h>

// A trace level: one to six decimal digits, optionally after one minus sign,
// nothing else. False for anything else, an omitted argument (null) included.
bool ParseTraceLevel(const char* text, size_t length, long* level);

// Copies a counted string into `out` (`size` bytes) as a C string, cut at
// size - 1 bytes and at an embedded NUL. False for an omitted argument (null).
bool CopyArgument(const char* text, size_t length, char* out, size_t size);

#endif  // VRN_CLIENT_REXX_ARGS_H
