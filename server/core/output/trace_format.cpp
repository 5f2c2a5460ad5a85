#include "trace_format.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "registry.h"
#include "settings.h"
#include "utf8_cut.h"

const char* const UNREGISTERED_NAME = "<unregistered>";

namespace {

// A text being expanded in a caller's buffer of room for 2 * limit + 2
// bytes: the text is at most `limit` bytes before each replacement, and a
// value is at most `limit` bytes, so a replacement always fits before the
// text is cut back to `limit`. No heap: the dispatcher formats every line so.
struct Work {
  char* data;
  size_t size;
  size_t limit;
};

void Cut(Work& w) { w.size = Utf8CutLength(w.data, w.size, w.limit); }

void Start(Work& w, std::string_view templ) {
  w.size = std::min(templ.size(), w.limit + 1);
  memcpy(w.data, templ.data(), w.size);
  Cut(w);
}

// Replaces the first occurrence of `token` by `value` and keeps the text
// within the limit. Of a value that reaches past the limit only what the cut
// looks at is copied (the text's rest would be cut off with it).
void ReplaceFirst(Work& w, std::string_view token, std::string_view value) {
  const void* found = memmem(w.data, w.size, token.data(), token.size());
  if (found == nullptr) return;
  const size_t at = static_cast<size_t>(static_cast<const char*>(found) - w.data);
  const size_t room = w.limit + 1 - at;
  if (value.size() >= room) {
    memcpy(w.data + at, value.data(), room);
    w.size = at + room;
  } else {
    const size_t tail = w.size - at - token.size();
    memmove(w.data + at + value.size(), w.data + at + token.size(), tail);
    memcpy(w.data + at, value.data(), value.size());
    w.size = at + value.size() + tail;
  }
  Cut(w);
}

std::string_view Text(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// The decimal digits of `value` at the end of `buffer` (20 bytes).
std::string_view Decimal(uint64_t value, char (&buffer)[20]) {
  char* p = buffer + sizeof buffer;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string_view(p, static_cast<size_t>(buffer + sizeof buffer - p));
}

// "%02u" of the value's last two digits, without printf (once per field of
// every line).
std::string_view TwoDigits(unsigned value, char (&digits)[2]) {
  value %= 100;
  digits[0] = static_cast<char>('0' + value / 10);
  digits[1] = static_cast<char>('0' + value % 10);
  return std::string_view(digits, 2);
}

// The first `digits` digits of the fraction of the second: from the call's
// clock when known, else the hundredths and zeros.
std::string_view Fraction(const VrnDateTime& stamp, int64_t callNs, int digits,
                          char (&text)[9]) {
  memset(text, '0', sizeof text);
  const std::string_view out(text, static_cast<size_t>(digits));
  if (callNs == TRACE_NO_CALL_NS) {
    const unsigned hundredths = stamp.hundredths % 100u;
    text[0] = static_cast<char>('0' + hundredths / 10);
    text[1] = static_cast<char>('0' + hundredths % 10);
    return out;
  }
  constexpr int64_t SECOND = 1000000000;
  int64_t rest = ((callNs % SECOND) + SECOND) % SECOND;  // before 1970 too
  for (int i = 9; i > digits; --i) rest /= 10;
  for (int i = digits; i-- > 0; rest /= 10)
    text[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
  return out;
}

std::string Finished(const char* room, size_t length) { return std::string(room, length); }

}  // namespace

size_t FormatTimeInto(char* room, const char* timeFormat, const VrnDateTime& stamp,
                      int64_t callNs) {
  Work w{room, 0, TRACE_STAMP_TEXT_MAX};
  Start(w, Text(timeFormat));
  char two[2];
  ReplaceFirst(w, "hh", TwoDigits(stamp.hours, two));
  ReplaceFirst(w, "mm", TwoDigits(stamp.minutes, two));
  ReplaceFirst(w, "ss", TwoDigits(stamp.seconds, two));
  ReplaceFirst(w, "tt", TwoDigits(stamp.hundredths, two));
  // Most formats have neither: one search tells.
  if (memmem(w.data, w.size, "fff", 3) == nullptr) return w.size;
  char fraction[9];
  ReplaceFirst(w, "ffffff", Fraction(stamp, callNs, 6, fraction));
  ReplaceFirst(w, "fff", Fraction(stamp, callNs, 3, fraction));
  return w.size;
}

size_t FormatDateInto(char* room, const char* dateFormat, const VrnDateTime& stamp) {
  Work w{room, 0, TRACE_STAMP_TEXT_MAX};
  Start(w, Text(dateFormat));
  char digits[20];
  char two[2];
  ReplaceFirst(w, "YY", Decimal(stamp.year, digits));
  ReplaceFirst(w, "MM", TwoDigits(stamp.month, two));
  ReplaceFirst(w, "DD", TwoDigits(stamp.day, two));
  return w.size;
}

size_t FormatLineInto(char* room, const char* format, std::string_view name, uint32_t pid,
                      uint32_t tid, std::string_view message, std::string_view time,
                      std::string_view date) {
  Work w{room, 0, TRACE_LINE_MAX};
  Start(w, Text(format));
  char digits[20];
  ReplaceFirst(w, "$N", name);
  ReplaceFirst(w, "$P", Decimal(pid, digits));
  ReplaceFirst(w, "$T", Decimal(tid, digits));
  // The message is cut on its own first: what follows $M then fills the line.
  ReplaceFirst(w, "$M", message.substr(0, Utf8CutLength(message.data(), message.size(), w.limit)));
  ReplaceFirst(w, "$I", time);
  ReplaceFirst(w, "$D", date);
  return w.size;
}

std::size_t TraceMessageLength(const TraceRequest& request) {
  return TraceMessageLength(request.text, sizeof request.text);
}

std::size_t TraceMessageLength(const char* text, std::size_t length) {
  return Utf8CutLength(text, strnlen(text, length), TRACE_LINE_MAX);
}

void CutText(std::string& text, std::size_t limit) {
  text.resize(Utf8CutLength(text.data(), text.size(), limit));
}

std::string FormatTimeWith(const char* timeFormat, const VrnDateTime& stamp, int64_t callNs) {
  char room[TRACE_STAMP_ROOM];
  return Finished(room, FormatTimeInto(room, timeFormat, stamp, callNs));
}

std::string FormatDateWith(const char* dateFormat, const VrnDateTime& stamp) {
  char room[TRACE_STAMP_ROOM];
  return Finished(room, FormatDateInto(room, dateFormat, stamp));
}

std::string FormatLineWith(const char* format, const char* name, uint32_t pid, uint32_t tid,
                           const char* message, const std::string& time, const std::string& date) {
  char room[TRACE_FORMAT_ROOM];
  return Finished(room, FormatLineInto(room, format, Text(name), pid, tid, Text(message), time,
                                       date));
}

std::string ExpandHeaderLineWith(const char* line, const char* fileName, const std::string& time,
                                 const std::string& date) {
  char room[TRACE_FORMAT_ROOM];
  Work w{room, 0, TRACE_LINE_MAX};
  Start(w, Text(line));
  ReplaceFirst(w, "$F", Text(fileName));
  ReplaceFirst(w, "$I", time);
  ReplaceFirst(w, "$D", date);
  return Finished(w.data, w.size);
}

std::string FormatTraceTime(const VrnDateTime& stamp, int64_t callNs) {
  return FormatTimeWith(CurrentSettings()->timeFormat, stamp, callNs);
}

std::string FormatTraceDate(const VrnDateTime& stamp) {
  return FormatDateWith(CurrentSettings()->dateFormat, stamp);
}

std::string FormatTraceLine(const Registry& registry, const TraceRequest* request, uint32_t pid,
                            const TraceEntry* sender, const ServerSettings& settings,
                            int64_t callNs) {
  char room[TRACE_FORMAT_ROOM];
  const TraceLineInput in{request->text, TraceMessageLength(*request), request->tid,
                          request->stamp, callNs};
  return Finished(room, FormatTraceLineInto(room, registry, in, pid, sender, settings));
}

size_t FormatTraceLineInto(char* room, const Registry& registry, const TraceLineInput& in,
                           uint32_t pid, const TraceEntry* sender, const ServerSettings& settings) {
  std::string_view name = UNREGISTERED_NAME;
  if (sender != nullptr) {
    name = sender->name;
  } else if (settings.fileMode == 0 && in.tid != 0) {
    // A thread that never registered is shown under its process's name.
    int process = FindProcess(registry, pid);
    if (process >= 0) name = registry.processes[process]->name;
  }
  char time[TRACE_STAMP_ROOM];
  char date[TRACE_STAMP_ROOM];
  const size_t timeLength = FormatTimeInto(time, settings.timeFormat, in.stamp, in.callNs);
  const size_t dateLength = FormatDateInto(date, settings.dateFormat, in.stamp);
  return FormatLineInto(room, settings.format, name, pid, in.tid,
                        std::string_view(in.text, in.textLength),
                        std::string_view(time, timeLength), std::string_view(date, dateLength));
}

namespace {

// FillStringTableText's walk, giving the pieces to `put` (a text, a length).
template <typename Put>
void FillStringTable(const char* format, const std::string_view* values, size_t count, Put put) {
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put("%", 1);
      ++p;
      continue;
    }
    size_t skip = 0;
    if (p[0] == '%') {
      if (p[1] == 'l' && (p[2] == 'u' || p[2] == 'd')) skip = 3;
      else if (p[1] == 's' || p[1] == 'u' || p[1] == 'd') skip = 2;
    }
    if (skip && next < count) {
      put(values[next].data(), values[next].size());
      ++next;
      p += skip - 1;
    } else {
      put(p, 1);
    }
  }
}

}  // namespace

std::string FillStringTableText(const char* format, const std::vector<std::string>& values) {
  std::vector<std::string_view> views(values.begin(), values.end());
  std::string out;
  FillStringTable(format, views.data(), views.size(),
                  [&](const char* text, size_t n) { out.append(text, n); });
  return out;
}

size_t FillStringTableInto(char* buffer, size_t size, const char* format,
                           const std::string_view* values, size_t count) {
  size_t used = 0;
  FillStringTable(format, values, count, [&](const char* text, size_t n) {
    n = std::min(n, size - used);
    memcpy(buffer + used, text, n);
    used += n;
  });
  return used;
}

std::string_view DecimalText(uint64_t value, char (&buffer)[20]) { return Decimal(value, buffer); }

VrnDateTime CurrentDateTime(int64_t* ns) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (ns != nullptr) *ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  VrnDateTime stamp{};
  stamp.hours = static_cast<uint8_t>(local.tm_hour);
  stamp.minutes = static_cast<uint8_t>(local.tm_min);
  stamp.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  stamp.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  stamp.day = static_cast<uint8_t>(local.tm_mday);
  stamp.month = static_cast<uint8_t>(local.tm_mon + 1);
  stamp.year = static_cast<uint16_t>(local.tm_year + 1900);
  stamp.timezone = static_cast<int16_t>(-local.tm_gmtoff / 60);
  stamp.weekday = static_cast<uint8_t>(local.tm_wday);
  return stamp;
}

std::string ExpandHeaderLine(const char* line, const char* fileName) {
  std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  int64_t ns = 0;
  const VrnDateTime now = CurrentDateTime(&ns);
  return ExpandHeaderLineWith(line, fileName, FormatTimeWith(settings->timeFormat, now, ns),
                              FormatDateWith(settings->dateFormat, now));
}
