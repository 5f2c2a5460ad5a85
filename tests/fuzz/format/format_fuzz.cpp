// Feeds arbitrary templates to the line formatter. The input is split at
// newlines into the line template, the date format, the time format, a header
// line and a message; every expansion must stay within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace_format.h"

namespace {

std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string> out(parts);
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && part + 1 < parts) {
      ++part;
      continue;
    }
    out[part].push_back(static_cast<char>(data[i]));
  }
  return out;
}

// Texts go in as C strings, as the settings hold them.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = SplitParts(data, size, 5);
  const std::string format = UpToNul(parts[0]);
  const std::string dateFormat = UpToNul(parts[1]);
  const std::string timeFormat = UpToNul(parts[2]);
  const std::string header = UpToNul(parts[3]);
  const std::string message = UpToNul(parts[4]);

  VrnDateTime stamp{};
  stamp.hours = 23;
  stamp.minutes = 59;
  stamp.seconds = 58;
  stamp.hundredths = 99;
  stamp.day = 31;
  stamp.month = 12;
  stamp.year = 65535;

  const std::string time = FormatTimeWith(timeFormat.c_str(), stamp);
  const std::string date = FormatDateWith(dateFormat.c_str(), stamp);
  if (time.size() > TRACE_STAMP_TEXT_MAX || date.size() > TRACE_STAMP_TEXT_MAX) std::abort();

  // Values that carry tokens themselves, so later steps see them.
  const std::string line = FormatLineWith(format.c_str(), "$M$I$D", 4294967295u, 0u,
                                          message.c_str(), time, date);
  if (line.size() > TRACE_LINE_MAX) std::abort();

  const std::string expanded = ExpandHeaderLineWith(header.c_str(), message.c_str(), time, date);
  if (expanded.size() > TRACE_LINE_MAX) std::abort();
  return 0;
}
