/*
 * Scans NUL-terminated text one byte at a time. The two splitters copy nothing: they overwrite
 * separators with NUL and hand out pointers into the caller's buffer, which must outlive them.
 */
#include "script_parse.h"

#include <string.h>

namespace vrn_script {

namespace {

bool IsScriptSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

}  // namespace

LineKind ClassifyLine(const char* line, size_t* start) {
  size_t i = 0;
  while (IsScriptSpace(line[i])) ++i;
  *start = i;
  if (line[i] == ';') return LineKind::COMMENT;
  if (line[i] == ':') return LineKind::COMMAND;
  return LineKind::ACTION;
}

// For example, 7, "a b" becomes 7,a b. The quotes are gone afterwards, so a comma inside them
// still separates parameters in SplitParams. An unclosed quote keeps spaces up to the end.
size_t BuildActionLine(const char* line, char* out) {
  bool quoted = false;
  size_t n = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p != ' ' || quoted) {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  return n;
}

int SplitWords(char* text, char** words, int maxWords) {
  int count = 0;
  char* p = text;
  while (count < maxWords) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

bool ParseFunctionNum(const char* line, uint16_t* num) {
  if (line[0] < '0' || line[0] > '9') return false;
  // Unsigned arithmetic wraps, so an overlong number cannot overflow.
  uint32_t value = 0;
  for (const char* p = line; *p >= '0' && *p <= '9'; ++p) {
    // Masking at each step gives the same result as one modulo at the end: 70000 becomes 4464.
    value = (value * 10u + static_cast<uint32_t>(*p - '0')) & 0xFFFFu;
  }
  *num = static_cast<uint16_t>(value);
  return true;
}

int SplitParams(char* params, char** slots) {
  if (params[0] == '\0') return 0;
  // Clearing all slots up front provides the closing null, since at most MAX_PARAMS of them are
  // filled.
  for (int i = 0; i < PARAM_SLOTS; ++i) slots[i] = nullptr;
  int count = 0;
  char* p = params;
  while (*p != '\0' && count < MAX_PARAMS) {
    char* comma = strchr(p, ',');
    if (comma != nullptr) *comma = '\0';
    if (*p != '\0') slots[count++] = p;
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return count;
}

}  // namespace vrn_script
