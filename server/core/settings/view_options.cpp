#include "view_options.h"

#include <cstdio>
#include <string>

#include "profile.h"
#include "utf8_cut.h"

namespace {

const char APP[] = "VARNEL VIEW";

// Light backgrounds on which the view's black text stays readable.
const uint32_t DEFAULT_COLOURS[VIEW_HIGHLIGHT_RULES] = {0xFFC0C0, 0xFFF0A0, 0xC8F0C8, 0xC0D8FF,
                                                        0xFFD8A8, 0xE0C8F8, 0xC0F0F0, 0xD8D8D8};

bool ReadFlag(const Profile* p, const std::string& key, bool* flag) {
  unsigned char bytes[4];
  size_t length = sizeof bytes;
  if (!ProfileQueryData(p, APP, key.c_str(), bytes, &length) || length != sizeof bytes) return false;
  *flag = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
  return true;
}

bool WriteFlag(Profile* p, const std::string& key, bool flag) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(flag ? 1 : 0), 0, 0, 0};
  return ProfileWriteData(p, APP, key.c_str(), bytes, sizeof bytes);
}

void ReadPattern(const Profile* p, const std::string& prefix, ViewPattern* pattern) {
  char text[VIEW_PATTERN_MAX + 1];
  if (ProfileQueryString(p, APP, (prefix + " TEXT").c_str(), text, sizeof text)) pattern->text = text;
  ReadFlag(p, prefix + " REGEXP", &pattern->regex);
  ReadFlag(p, prefix + " CASE", &pattern->matchCase);
}

bool WritePattern(Profile* p, const std::string& prefix, const ViewPattern& pattern) {
  std::string text = pattern.text;
  text.resize(Utf8CutLength(text.data(), text.size(), VIEW_PATTERN_MAX));
  return ProfileWriteString(p, APP, (prefix + " TEXT").c_str(), text.c_str()) &&
         WriteFlag(p, prefix + " REGEXP", pattern.regex) &&
         WriteFlag(p, prefix + " CASE", pattern.matchCase);
}

// Six hex digits, nothing else.
bool ParseColour(const char* text, uint32_t* colour) {
  uint32_t value = 0;
  int digits = 0;
  for (; text[digits]; ++digits) {
    const char c = text[digits];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0 || digits >= 6) return false;
    value = value << 4 | static_cast<uint32_t>(v);
  }
  if (digits != 6) return false;
  *colour = value;
  return true;
}

std::string RuleKey(int index) { return "HIGHLIGHT " + std::to_string(index + 1); }

const char VIEW_LINES_KEY[] = "VIEW LINES";
const char TIMELINE_GAP_KEY[] = "TIMELINE GAP MS";

uint32_t ReadNumber(const Profile* p, const char* key, uint32_t min, uint32_t max) {
  char text[32];
  if (!ProfileQueryString(p, APP, key, text, sizeof text)) return 0;
  return ParseViewNumber(text, min, max);
}

bool WriteNumber(Profile* p, const char* key, uint32_t value) {
  return value == 0 || ProfileWriteString(p, APP, key, std::to_string(value).c_str());
}

}  // namespace

uint32_t ParseViewNumber(const char* text, uint32_t min, uint32_t max) {
  uint64_t value = 0;
  int digits = 0;
  for (; text[digits]; ++digits) {
    if (text[digits] < '0' || text[digits] > '9' || digits >= 12) return 0;
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
  }
  if (digits == 0 || value < min || value > max) return 0;
  return static_cast<uint32_t>(value);
}

ViewOptions DefaultViewOptions() {
  ViewOptions o;
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) o.highlight[i].colour = DEFAULT_COLOURS[i];
  return o;
}

bool LoadViewOptions(const char* profilePath, ViewOptions* out) {
  *out = DefaultViewOptions();
  if (!profilePath || !profilePath[0]) return false;
  Profile* p = ProfileOpen(profilePath);
  if (!p) return false;
  ReadPattern(p, "FIND", &out->find);
  ReadPattern(p, "INCLUDE", &out->include);
  ReadPattern(p, "EXCLUDE", &out->exclude);
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
    ReadPattern(p, RuleKey(i), &out->highlight[i].pattern);
    char colour[16];
    if (ProfileQueryString(p, APP, (RuleKey(i) + " COLOUR").c_str(), colour, sizeof colour))
      ParseColour(colour, &out->highlight[i].colour);
  }
  out->viewLines = ReadNumber(p, VIEW_LINES_KEY, VIEW_LINES_MIN, VIEW_LINES_MAX);
  out->timelineGapMs = ReadNumber(p, TIMELINE_GAP_KEY, 1, TIMELINE_GAP_MS_MAX);
  ProfileClose(p);  // nothing was written: the file is not touched
  return true;
}

bool SaveViewOptions(const char* profilePath, const ViewOptions& options) {
  if (!profilePath || !profilePath[0]) return false;
  Profile* p = ProfileOpen(profilePath);
  if (!p) return false;
  bool ok = WritePattern(p, "FIND", options.find) && WritePattern(p, "INCLUDE", options.include) &&
            WritePattern(p, "EXCLUDE", options.exclude);
  for (int i = 0; ok && i < VIEW_HIGHLIGHT_RULES; ++i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", options.highlight[i].colour & 0xFFFFFFu);
    ok = WritePattern(p, RuleKey(i), options.highlight[i].pattern) &&
         ProfileWriteString(p, APP, (RuleKey(i) + " COLOUR").c_str(), colour);
  }
  ok = ok && WriteNumber(p, VIEW_LINES_KEY, options.viewLines) &&
       WriteNumber(p, TIMELINE_GAP_KEY, options.timelineGapMs);
  return ProfileClose(p) && ok;
}
