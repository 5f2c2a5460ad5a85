#include "options.h"

#include <errno.h>
#include <stdlib.h>

std::string ParsedOptions::Last(const std::string& name, const std::string& fallback) const {
  const auto it = values.find(name);
  return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                         bool operandsEndOptions, ParsedOptions* out) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      if (operandsEndOptions) break;
      out->operands.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name) spec = &s;
    if (spec == nullptr) return "unknown option '" + name + "'";
    std::string value;
    if (eq != std::string::npos) {
      if (spec->kind == OPTION_FLAG) return "option '" + name + "' takes no value";
      value = a.substr(eq + 1);
    } else if (spec->kind == OPTION_VALUE) {
      if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
      value = args[++i];
    }
    if (eq != std::string::npos || spec->kind == OPTION_VALUE) {
      if (value.empty()) return "option '" + name + "' needs a value";
    }
    out->values[name].push_back(value);
  }
  for (; i < args.size(); ++i) out->operands.push_back(args[i]);
  return "";
}

bool ParseNumber(const std::string& text, long min, long max, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

bool ParseSeconds(const std::string& text, double max, double* seconds) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const double v = strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !(v > 0) || v > max) return false;
  *seconds = v;
  return true;
}
