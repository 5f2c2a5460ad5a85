#include "line_colour.h"

#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "view_options.h"

namespace {

const char MATCH_ON[] = "\033[01;31m";
const char RESET[] = "\033[0m";

std::string Background(uint32_t rgb) {
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Black text on a light background, white on a dark one, as the view does.
  const bool light = r * 299 + g * 587 + b * 114 > 128000;
  return "\033[48;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m" +
         (light ? "\033[30m" : "\033[97m");
}

bool ContainsIgnoringCase(const std::string& line, const std::string& text) {
  return std::search(line.begin(), line.end(), text.begin(), text.end(), [](char x, char y) {
           return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
         }) != line.end();
}

}  // namespace

bool ParseColourWhen(const std::string& when, bool* colour) {
  if (when == "always") {
    *colour = true;
  } else if (when == "never") {
    *colour = false;
  } else if (when == "auto" || when.empty()) {
    const char* term = getenv("TERM");
    *colour = isatty(1) == 1 && !(term && std::string(term) == "dumb");
  } else {
    return false;
  }
  return true;
}

void LineColours::LoadViewRules() {
  const char* home = getenv("VRN_SERV");
  if (!home || !*home) return;
  const std::string path = std::string(home) + "/VRNSERV.INI";
  struct stat st;
  ViewOptions options;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !LoadViewOptions(path.c_str(), &options)) return;
  for (const ViewHighlightRule& h : options.highlight) {
    if (h.pattern.text.empty()) continue;
    Rule rule{h.pattern.text, nullptr, h.pattern.matchCase, h.colour};
    if (h.pattern.regex) {
      rule.regex = std::make_unique<RegexText>();
      std::string ignored;
      if (!rule.regex->Compile(h.pattern.text, !h.pattern.matchCase, &ignored)) continue;
    }
    rules_.push_back(std::move(rule));
  }
}

bool LineColours::Matches(const Rule& rule, const std::string& line) const {
  if (rule.regex) return rule.regex->Search(line);
  return rule.matchCase ? line.find(rule.plain) != std::string::npos : ContainsIgnoringCase(line, rule.plain);
}

std::string LineColours::Paint(const std::string& line) const {
  std::string base;
  for (const Rule& r : rules_)
    if (Matches(r, line)) {
      base = Background(r.colour);
      break;
    }
  std::string out = base;
  size_t at = 0;
  if (grep_) {
    // Each match marked; the line's own colour comes back after it.
    for (const auto& [from, to] : grep_->Matches(line)) {
      out.append(line, at, from - at);
      out += MATCH_ON;
      out.append(line, from, to - from);
      out += RESET + base;
      at = to;
    }
  }
  out.append(line, at, std::string::npos);
  if (!base.empty()) out += RESET;
  return out;
}
