// The trace view's own options: the find options, the filter and the
// highlight rules, kept in the profile in a section of their own, "VARNEL
// VIEW", so that the settings of the application "VARNEL" are never touched.
//
// Keys (flags are 4-byte data blocks, 1 or 0, as the settings store BOOLs):
//   FIND TEXT, FIND REGEXP, FIND CASE
//   INCLUDE TEXT, INCLUDE REGEXP, INCLUDE CASE        a line is shown only if it matches
//   EXCLUDE TEXT, EXCLUDE REGEXP, EXCLUDE CASE        a line that matches is hidden
//   HIGHLIGHT n TEXT, HIGHLIGHT n REGEXP, HIGHLIGHT n CASE, HIGHLIGHT n COLOUR
//     for n = 1..8; COLOUR is six hex digits RRGGBB
//   VIEW LINES        how many lines the view keeps: decimal digits, 300 to 1000000
//   TIMELINE GAP MS   a quiet spell longer than this is drawn as a gap in the
//                     timeline: decimal digits, 1 to 3600000
// A missing or unreadable key keeps its default. Loading never writes, so a
// profile from before these keys stays as it is until "Save options". The two
// numbers are written only when they were read from the profile or set since:
// a value out of range counts as the default and stays in the file as it is.
#ifndef VRN_CORE_VIEW_OPTIONS_H
#define VRN_CORE_VIEW_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int VIEW_HIGHLIGHT_RULES = 8;
// The longest pattern kept, in bytes (a longer one is cut, never inside a
// UTF-8 sequence).
constexpr std::size_t VIEW_PATTERN_MAX = 255;
constexpr uint32_t VIEW_LINES_MIN = 300;
constexpr uint32_t VIEW_LINES_MAX = 1000000;
constexpr uint32_t VIEW_LINES_DEFAULT = 300;
constexpr uint32_t TIMELINE_GAP_MS_MAX = 3600000;
constexpr uint32_t TIMELINE_GAP_MS_DEFAULT = 1000;

// One pattern: a plain text or a regular expression, with or without case.
// An empty text is a pattern that is not in use.
struct ViewPattern {
  std::string text;
  bool regex = false;
  bool matchCase = false;
};

struct ViewHighlightRule {
  ViewPattern pattern;
  uint32_t colour = 0;  // 0xRRGGBB, the background of a matching line
};

struct ViewOptions {
  ViewPattern find;
  ViewPattern include;
  ViewPattern exclude;
  ViewHighlightRule highlight[VIEW_HIGHLIGHT_RULES];
  // 0: not set (not in the profile, or not usable there); ViewLines() and
  // TimelineGapMs() give the number in force.
  uint32_t viewLines = 0;
  uint32_t timelineGapMs = 0;
  uint32_t ViewLines() const { return viewLines != 0 ? viewLines : VIEW_LINES_DEFAULT; }
  uint32_t TimelineGapMs() const {
    return timelineGapMs != 0 ? timelineGapMs : TIMELINE_GAP_MS_DEFAULT;
  }
};

// The number that `text` holds when it is decimal digits alone and its value
// lies in min..max; 0 otherwise.
uint32_t ParseViewNumber(const char* text, uint32_t min, uint32_t max);

// Everything empty and off; each highlight rule has a colour of its own.
ViewOptions DefaultViewOptions();

// Reads the section of the profile at `profilePath` into `*out`, defaults
// for what is missing. False (and `*out` the defaults) when the profile cannot
// be opened; nothing is written either way.
bool LoadViewOptions(const char* profilePath, ViewOptions* out);

// Writes every key of the section. False when the profile cannot be opened or
// the changes did not reach the disk.
bool SaveViewOptions(const char* profilePath, const ViewOptions& options);

#endif  // VRN_CORE_VIEW_OPTIONS_H
