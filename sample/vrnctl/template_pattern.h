// Reading trace lines back by the templates that wrote them: the line
// template ("FORMAT": $N $P $T $M $I $D), the time and date formats, and
// the header and footer lines ($F $I $D). A template becomes a sequence of
// literal texts and fields; a line that the template can have produced is
// matched field by field, so that the spans that differ from run to run
// (ids, times, dates, file names) can be masked and the sender's name read.
//
// Each token is taken at its first occurrence, in the formatter's order, as
// the server expands it; a value that itself held a later token cannot be
// told apart and is read as text.
#ifndef VRN_SAMPLE_VRNCTL_TEMPLATE_PATTERN_H
#define VRN_SAMPLE_VRNCTL_TEMPLATE_PATTERN_H

#include <stddef.h>

#include <string>
#include <vector>

// What a span of a matched line holds.
enum LineField {
  FIELD_LITERAL,  // text of the template itself
  FIELD_NAME,     // $N
  FIELD_PID,      // $P
  FIELD_TID,      // $T
  FIELD_MESSAGE,  // $M
  FIELD_TIME,     // $I, by the time format
  FIELD_DATE,     // $D, by the date format
  FIELD_FILE,     // $F of a header or footer line
  FIELD_COUNT
};

struct TemplatePattern {
  enum Kind { TEXT, DIGITS, ANY_SHORTEST, ANY_LONGEST };
  struct Element {
    Kind kind;
    LineField field;
    std::string text;    // TEXT
    size_t minDigits;    // DIGITS
    size_t maxDigits;    // DIGITS
  };
  std::vector<Element> elements;
  bool hasField[FIELD_COUNT] = {};
};

// Where each field was found in a matched line: [begin, end) of its first
// and last element; begin == npos for a field the template lacks.
struct LineMatch {
  size_t begin[FIELD_COUNT];
  size_t end[FIELD_COUNT];
};

// The time format's tokens: hh mm ss tt (two digits each) and the finer
// ffffff (microseconds) and fff (milliseconds).
TemplatePattern TimePattern(const std::string& timeFormat);
// The date format's tokens: YY (the whole year), MM, DD.
TemplatePattern DatePattern(const std::string& dateFormat);
// The line template, with $I and $D read by `time` and `date`.
TemplatePattern TraceLinePattern(const std::string& format, const TemplatePattern& time, const TemplatePattern& date);
// One line of a header or footer file: $F, $I, $D.
TemplatePattern HeaderLinePattern(const std::string& line, const TemplatePattern& time, const TemplatePattern& date);
// The source-change mark of the English texts, "Process %lu Thread %lu".
TemplatePattern MarkLinePattern();

// True when all of `line` matches; `match` then says where each field is.
bool MatchLine(const TemplatePattern& pattern, const std::string& line, LineMatch* match);

#endif  // VRN_SAMPLE_VRNCTL_TEMPLATE_PATTERN_H
