#include "trace_format.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "registry.h"
#include "settings.h"
#include "utf8_cut.h"

const char* const UNREGISTERED_NAME = "<unregistered>";

namespace {

// Replaces the first occurrence of `token` in `text` by `value` and keeps the
// text within `limit`.
void ReplaceFirst(std::string& text, const char* token, const std::string& value,
                  std::size_t limit) {
  std::size_t at = text.find(token);
  if (at == std::string::npos) return;
  text.replace(at, std::strlen(token), value);
  CutText(text, limit);
}

std::string Starting(const char* templ, std::size_t limit) {
  std::string text = templ != nullptr ? templ : "";
  CutText(text, limit);
  return text;
}

// "%02u" of the value's last two digits, without printf (once per field of
// every line).
std::string TwoDigits(unsigned value) {
  value %= 100;
  const char digits[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  return std::string(digits, 2);
}

// The first `digits` digits of the fraction of the second: from the call's
// clock when known, else the hundredths and zeros.
std::string Fraction(const VrnDateTime& stamp, int64_t callNs, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  if (callNs == TRACE_NO_CALL_NS) {
    const unsigned hundredths = stamp.hundredths % 100u;
    text[0] = static_cast<char>('0' + hundredths / 10);
    text[1] = static_cast<char>('0' + hundredths % 10);
    return text;
  }
  constexpr int64_t SECOND = 1000000000;
  int64_t rest = ((callNs % SECOND) + SECOND) % SECOND;  // before 1970 too
  for (int i = 9; i > digits; --i) rest /= 10;
  for (int i = digits; i-- > 0; rest /= 10)
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
  return text;
}

}  // namespace

std::size_t TraceMessageLength(const TraceRequest& request) {
  const std::size_t n = strnlen(request.text, sizeof request.text);
  return Utf8CutLength(request.text, n, TRACE_LINE_MAX);
}

void CutText(std::string& text, std::size_t limit) {
  text.resize(Utf8CutLength(text.data(), text.size(), limit));
}

std::string FormatTimeWith(const char* timeFormat, const VrnDateTime& stamp, int64_t callNs) {
  std::string text = Starting(timeFormat, TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "hh", TwoDigits(stamp.hours), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "mm", TwoDigits(stamp.minutes), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "ss", TwoDigits(stamp.seconds), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "tt", TwoDigits(stamp.hundredths), TRACE_STAMP_TEXT_MAX);
  // Most formats have neither: one search tells.
  if (text.find("fff") == std::string::npos) return text;
  ReplaceFirst(text, "ffffff", Fraction(stamp, callNs, 6), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "fff", Fraction(stamp, callNs, 3), TRACE_STAMP_TEXT_MAX);
  return text;
}

std::string FormatDateWith(const char* dateFormat, const VrnDateTime& stamp) {
  std::string text = Starting(dateFormat, TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "YY", std::to_string(stamp.year), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "MM", TwoDigits(stamp.month), TRACE_STAMP_TEXT_MAX);
  ReplaceFirst(text, "DD", TwoDigits(stamp.day), TRACE_STAMP_TEXT_MAX);
  return text;
}

std::string FormatLineWith(const char* format, const char* name, uint32_t pid, uint32_t tid,
                           const char* message, const std::string& time, const std::string& date) {
  std::string text = Starting(format, TRACE_LINE_MAX);
  ReplaceFirst(text, "$N", name != nullptr ? name : "", TRACE_LINE_MAX);
  ReplaceFirst(text, "$P", std::to_string(pid), TRACE_LINE_MAX);
  ReplaceFirst(text, "$T", std::to_string(tid), TRACE_LINE_MAX);
  ReplaceFirst(text, "$M", Starting(message, TRACE_LINE_MAX), TRACE_LINE_MAX);
  ReplaceFirst(text, "$I", time, TRACE_LINE_MAX);
  ReplaceFirst(text, "$D", date, TRACE_LINE_MAX);
  return text;
}

std::string ExpandHeaderLineWith(const char* line, const char* fileName, const std::string& time,
                                 const std::string& date) {
  std::string text = Starting(line, TRACE_LINE_MAX);
  ReplaceFirst(text, "$F", fileName != nullptr ? fileName : "", TRACE_LINE_MAX);
  ReplaceFirst(text, "$I", time, TRACE_LINE_MAX);
  ReplaceFirst(text, "$D", date, TRACE_LINE_MAX);
  return text;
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
  const uint32_t tid = request->tid;
  std::string name = UNREGISTERED_NAME;
  if (sender != nullptr) {
    name = sender->name;
  } else if (settings.fileMode == 0 && tid != 0) {
    // A thread that never registered is shown under its process's name.
    int process = FindProcess(registry, pid);
    if (process >= 0) name = registry.processes[process]->name;
  }

  const std::string message(request->text, TraceMessageLength(*request));
  return FormatLineWith(settings.format, name.c_str(), pid, tid, message.c_str(),
                        FormatTimeWith(settings.timeFormat, request->stamp, callNs),
                        FormatDateWith(settings.dateFormat, request->stamp));
}

std::string FillStringTableText(const char* format, const std::vector<std::string>& values) {
  std::string out;
  auto next = values.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    size_t skip = 0;
    if (p[0] == '%') {
      if (p[1] == 'l' && (p[2] == 'u' || p[2] == 'd')) skip = 3;
      else if (p[1] == 's' || p[1] == 'u' || p[1] == 'd') skip = 2;
    }
    if (skip && next != values.end()) {
      out += *next++;
      p += skip - 1;
    } else {
      out += *p;
    }
  }
  return out;
}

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
