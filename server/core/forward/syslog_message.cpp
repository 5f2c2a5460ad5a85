#include "syslog_message.h"

#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace {

const char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes of `s` from `i` form one valid UTF-8 character; 0 when none
// does. `*valid` receives the length of the longest valid prefix of a
// broken sequence (at least 1), which one U+FFFD replaces.
size_t Utf8Length(std::string_view s, size_t i, size_t* valid) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  *valid = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < low || b > high) : !Continuation(b)) return 0;
    *valid = k + 1;
  }
  return need;
}

void AppendNumber(uint64_t value, std::string* out) {
  char digits[24];
  const int n = snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  out->append(digits, static_cast<size_t>(n));
}

// A parameter value: valid UTF-8, then '"', '\' and ']' escaped.
void AppendParamValue(std::string_view value, std::string* out) {
  std::string valid;
  AppendValidUtf8(value, &valid);
  for (char c : valid) {
    if (c == '"' || c == '\\' || c == ']') out->push_back('\\');
    out->push_back(c);
  }
}

void AppendField(std::string_view field, std::string* out) {
  if (field.empty()) {
    out->push_back('-');
  } else {
    out->append(field.data(), field.size());
  }
}

// "YYYY-MM-DDThh:mm:ss.uuuuuu" and the offset, "Z" or "+hh:mm".
void AppendTimestamp(int64_t timeUs, int offsetMinutes, std::string* out) {
  int64_t seconds = timeUs / 1000000;
  int64_t micros = timeUs % 1000000;
  if (micros < 0) {
    micros += 1000000;
    seconds -= 1;
  }
  const time_t local = static_cast<time_t>(seconds + static_cast<int64_t>(offsetMinutes) * 60);
  struct tm tm;
  if (gmtime_r(&local, &tm) == nullptr) {
    out->push_back('-');
    return;
  }
  char text[64];
  int n = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(micros));
  out->append(text, static_cast<size_t>(n));
  if (offsetMinutes == 0) {
    out->push_back('Z');
    return;
  }
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  n = snprintf(text, sizeof text, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
               magnitude % 60);
  out->append(text, static_cast<size_t>(n));
}

}  // namespace

void AppendValidUtf8(std::string_view text, std::string* out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t valid = 1;
    const size_t n = Utf8Length(text, i, &valid);
    if (n == 0) {
      out->append(REPLACEMENT);
      i += valid;
    } else {
      out->append(text.data() + i, n);
      i += n;
    }
  }
}

void AppendSyslogMessage(const SyslogIdentity& id, const SyslogLine& line, std::string* out) {
  out->push_back('<');
  AppendNumber(static_cast<uint64_t>(id.pri), out);
  out->append(">1 ");
  AppendTimestamp(line.timeUs, line.offsetMinutes, out);
  out->push_back(' ');
  AppendField(id.hostname, out);
  out->push_back(' ');
  AppendField(id.appName, out);
  out->push_back(' ');
  AppendNumber(line.pid, out);
  out->push_back(' ');
  AppendField(line.msgid, out);
  out->append(" [varnel@");
  out->append(id.enterpriseNumber);
  out->append(" run=\"");
  AppendParamValue(id.run, out);
  out->append("\" seq=\"");
  AppendNumber(line.seq, out);
  out->append("\" tid=\"");
  AppendNumber(line.tid, out);
  out->append("\" name=\"");
  AppendParamValue(line.name, out);
  out->append("\"]");
  if (!line.text.empty()) {
    out->push_back(' ');
    AppendValidUtf8(line.text, out);
  }
}

int LocalOffsetMinutes(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string SyslogHostname() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::string host(name);
  if (host.size() > 255) host.resize(255);
  for (char& c : host)
    if (c < 33 || c > 126) c = '_';
  return host;
}

std::string NewRunId() {
  const time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  uint32_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(clock());
  }
  char text[48];
  snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ-%08x", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, random);
  return text;
}
