// The client library's report of the trace lines of its process that the
// server did not take (vrn.h): an ordinary trace message that the library
// sends itself, in one of two wordings. The library writes it with these
// formats and the server knows it by them, so that the line can be marked as
// such where the server hands its lines on.
#ifndef VRN_LOST_REPORT_H
#define VRN_LOST_REPORT_H

#include <stddef.h>
#include <string.h>

// printf formats: the time of the first lost line; the count, then that time.
#define VRN_LOST_ONE_HEAD "*** 1 trace line of this process was lost at "
#define VRN_LOST_ONE_TAIL ": the trace server did not take it ***"
#define VRN_LOST_ONE_FORMAT VRN_LOST_ONE_HEAD "%s" VRN_LOST_ONE_TAIL
#define VRN_LOST_MANY_HEAD " trace lines of this process were lost between "
#define VRN_LOST_MANY_TAIL " and this line: the trace server did not take them ***"
#define VRN_LOST_MANY_FORMAT "*** %llu" VRN_LOST_MANY_HEAD "%s" VRN_LOST_MANY_TAIL

// Whether the `length` bytes of `text` are such a report: one of the two
// wordings with any time in it (the count a number of digits).
static inline bool VrnIsLostReport(const char* text, size_t length) {
  const size_t oneHead = sizeof VRN_LOST_ONE_HEAD - 1;
  const size_t manyHead = sizeof VRN_LOST_MANY_HEAD - 1;
  const size_t oneTail = sizeof VRN_LOST_ONE_TAIL - 1;
  const size_t manyTail = sizeof VRN_LOST_MANY_TAIL - 1;
  if (length > oneHead + oneTail && memcmp(text, VRN_LOST_ONE_HEAD, oneHead) == 0) {
    return memcmp(text + length - oneTail, VRN_LOST_ONE_TAIL, oneTail) == 0;
  }
  if (length < 4 || memcmp(text, "*** ", 4) != 0) return false;
  size_t at = 4;
  while (at < length && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == 4 || length < at + manyHead + manyTail) return false;
  return memcmp(text + at, VRN_LOST_MANY_HEAD, manyHead) == 0 &&
         memcmp(text + length - manyTail, VRN_LOST_MANY_TAIL, manyTail) == 0;
}

#endif  // VRN_LOST_REPORT_H
