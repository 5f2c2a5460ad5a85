#include "regex_text.h"

RegexText::~RegexText() {
  if (compiled_) regfree(&re_);
}

bool RegexText::Compile(const std::string& pattern, bool ignoreCase, std::string* error) {
  const int rc = regcomp(&re_, pattern.c_str(), REG_EXTENDED | (ignoreCase ? REG_ICASE : 0));
  if (rc != 0) {
    char why[256];
    regerror(rc, &re_, why, sizeof why);
    *error = std::string(why) + " in '" + pattern + "'";
    return false;
  }
  compiled_ = true;
  return true;
}

bool RegexText::Search(const std::string& text) const {
  return compiled_ && regexec(&re_, text.c_str(), 0, nullptr, 0) == 0;
}

std::vector<std::pair<size_t, size_t>> RegexText::Matches(const std::string& text) const {
  std::vector<std::pair<size_t, size_t>> spans;
  if (!compiled_) return spans;
  size_t at = 0;
  regmatch_t m;
  while (at <= text.size()) {
    m.rm_so = static_cast<regoff_t>(at);
    m.rm_eo = static_cast<regoff_t>(text.size());
    if (regexec(&re_, text.c_str(), 1, &m, (at > 0 ? REG_NOTBOL : 0) | REG_STARTEND) != 0) break;
    const size_t from = static_cast<size_t>(m.rm_so), to = static_cast<size_t>(m.rm_eo);
    if (to == from) {
      // An empty match marks nothing; look again one byte on.
      at = from + 1;
      continue;
    }
    spans.emplace_back(from, to);
    at = to;
  }
  return spans;
}

std::string RegexText::ReplaceAll(const std::string& text, const std::string& with) const {
  std::string out;
  size_t at = 0;
  for (const auto& [from, to] : Matches(text)) {
    out.append(text, at, from - at);
    out += with;
    at = to;
  }
  return out.append(text, at, std::string::npos);
}
