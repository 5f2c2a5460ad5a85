// Building trace lines from the settings' templates. Every token is a fixed
// text; each is replaced at its first occurrence in the working text, one token
// after the other in a fixed order, so a value inserted earlier may supply a
// later token. Everything else, percent signs included, is copied literally.
//
// Limits: a line (and an expanded header or footer line) is at most
// TRACE_LINE_MAX bytes, a time or date text at most TRACE_STAMP_TEXT_MAX, the
// message text taken from a request at most TRACE_LINE_MAX. Longer texts are
// cut at the limit (never inside a UTF-8 sequence).
#ifndef VRN_CORE_TRACE_FORMAT_H
#define VRN_CORE_TRACE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry.h"
#include "settings.h"
#include "vrn_protocol.h"

constexpr std::size_t TRACE_LINE_MAX = 2047;
constexpr std::size_t TRACE_STAMP_TEXT_MAX = 63;
// The call's own nanosecond clock is not known (the default of every callNs):
// "ffffff" and "fff" then show the stamp's hundredths followed by zeros.
constexpr int64_t TRACE_NO_CALL_NS = INT64_MIN;
// The room the *Into formatters below need in the caller's buffer (a text at
// its limit with a value of that size put in before it is cut back).
constexpr std::size_t TRACE_FORMAT_ROOM = 2 * TRACE_LINE_MAX + 2;
constexpr std::size_t TRACE_STAMP_ROOM = 2 * TRACE_STAMP_TEXT_MAX + 2;

// $N of a sender that is not registered (nor its process).
extern const char* const UNREGISTERED_NAME;

// The line for `request` of process `pid` by the "FORMAT" setting of
// `settings`: $N $P $T $M $I $D. `sender` is the entry that FindSender gave for
// the request (nullptr: not registered), and $N is its name. A sender without
// an entry is named after its process when it is a thread of a registered
// process in per-thread mode, else UNREGISTERED_NAME. $T is the request's tid.
// `registry` is the one `sender` was found in. `callNs` is the CLOCK_REALTIME
// nanoseconds of the call that `request->stamp` was taken from, when the
// sender passed it (see FormatTimeWith). The caller holds RegistryMutex from
// the lookup of `sender` to here.
std::string FormatTraceLine(const Registry& registry, const TraceRequest* request, uint32_t pid,
                            const TraceEntry* sender, const ServerSettings& settings,
                            int64_t callNs = TRACE_NO_CALL_NS)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// What a trace line is made of, read where the request lies (a datagram's
// record, a region's slot): `textLength` bytes of `text` as $M (already cut by
// TraceMessageLength), the request's tid and stamp, and the callNs above.
struct TraceLineInput {
  const char* text;
  std::size_t textLength;
  uint32_t tid;
  VrnDateTime stamp;
  int64_t callNs = TRACE_NO_CALL_NS;
};

// FormatTraceLine into `room` (TRACE_FORMAT_ROOM bytes, the caller's and
// reused): the line's length, its bytes at `room`, no line end, no NUL. No
// heap allocation: the dispatcher makes every trace line so. Same locking.
std::size_t FormatTraceLineInto(char* room, const Registry& registry, const TraceLineInput& in,
                                uint32_t pid, const TraceEntry* sender,
                                const ServerSettings& settings)
    EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex);

// The bytes of the request's text that $M gets: up to its NUL within the
// field (or within `length` bytes of `text`), at most TRACE_LINE_MAX (never
// inside a UTF-8 sequence).
std::size_t TraceMessageLength(const TraceRequest& request);
std::size_t TraceMessageLength(const char* text, std::size_t length);

// The time / date of `stamp` by the "TIME FORMAT" (hh mm ss tt ffffff fff) /
// "DATE FORMAT" (YY MM DD) setting.
std::string FormatTraceTime(const VrnDateTime& stamp, int64_t callNs = TRACE_NO_CALL_NS);
std::string FormatTraceDate(const VrnDateTime& stamp);

// One header or footer line with $F (fileName), $I and $D (the current time
// and date by the settings) filled in.
std::string ExpandHeaderLine(const char* line, const char* fileName);

// The same expansions with explicit templates, free of settings and registry.
// Time tokens, in their order: hh mm ss tt, then "ffffff" (microseconds) and
// "fff" (milliseconds), each at its first occurrence. The fractions come from
// `callNs`, the clock reading `stamp` was made from; without one
// (TRACE_NO_CALL_NS) they are the hundredths followed by zeros, so that they
// never disagree with the stamp's second. A format without "fff" gives what
// it gave before these two tokens.
std::string FormatTimeWith(const char* timeFormat, const VrnDateTime& stamp,
                           int64_t callNs = TRACE_NO_CALL_NS);
std::string FormatDateWith(const char* dateFormat, const VrnDateTime& stamp);
std::string FormatLineWith(const char* format, const char* name, uint32_t pid, uint32_t tid,
                           const char* message, const std::string& time, const std::string& date);
std::string ExpandHeaderLineWith(const char* line, const char* fileName, const std::string& time,
                                 const std::string& date);
// The same into the caller's `room` (TRACE_FORMAT_ROOM bytes for a line,
// TRACE_STAMP_ROOM for a time or date), without the heap; they return the
// length of the text at `room` (no NUL).
std::size_t FormatLineInto(char* room, const char* format, std::string_view name, uint32_t pid,
                           uint32_t tid, std::string_view message, std::string_view time,
                           std::string_view date);
std::size_t FormatTimeInto(char* room, const char* timeFormat, const VrnDateTime& stamp,
                           int64_t callNs = TRACE_NO_CALL_NS);
std::size_t FormatDateInto(char* room, const char* dateFormat, const VrnDateTime& stamp);

// A string-table text (a resource module's) with its conversions filled by
// `values`, in order: each %s, %lu, %u, %ld and %d takes the next value, %%
// is a percent sign. Any other character, a percent sign included, and a
// conversion beyond the values, is copied as it is, so a module's text can
// never make this read a value that is not there.
std::string FillStringTableText(const char* format, const std::vector<std::string>& values);
// The same into `buffer` of `size` bytes, cut there (no NUL), without the
// heap: its length.
std::size_t FillStringTableInto(char* buffer, std::size_t size, const char* format,
                                const std::string_view* values, std::size_t count);
// The decimal digits of `value`, at the end of `buffer`.
std::string_view DecimalText(uint64_t value, char (&buffer)[20]);

// The local date and time now, as a request stamp carries it; `*ns`, when
// given, gets the CLOCK_REALTIME nanoseconds of the same reading.
VrnDateTime CurrentDateTime(int64_t* ns = nullptr);

// Cuts `text` to at most `limit` bytes, backing off to the start of a UTF-8
// sequence that the cut would split.
void CutText(std::string& text, std::size_t limit);

#endif  // VRN_CORE_TRACE_FORMAT_H
