// A trace file read for comparison: each line classified by the templates
// that wrote it, masked where it differs from run to run, and put into the
// stream of its sender, since the order between senders is not fixed.
#ifndef VRN_SAMPLE_VRNCTL_TRACE_READING_H
#define VRN_SAMPLE_VRNCTL_TRACE_READING_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "template_pattern.h"
#include "regex_text.h"

// The templates the files were written with, and what to compare.
struct TraceReadingRules {
  std::string format = "$N ($P:$T) [$I] > $M";
  std::string timeFormat = "hh.mm.ss.tt";
  std::string dateFormat = "YY.MM.DD";
  std::vector<std::string> headerLines;  // the lines of the header file
  std::vector<std::string> footerLines;  // the lines of the footer file
  std::vector<std::unique_ptr<RegexText>> masks;  // the user's own
  bool marks = false;                    // compare source-change marks
  bool skipHeaders = false;
  bool skipFooters = false;
  bool skipFormFeeds = false;
};

enum TraceLineKind { LINE_TRACE, LINE_MARK, LINE_HEADER, LINE_FOOTER, LINE_FORM_FEED, LINE_OTHER };

struct TraceLine {
  size_t number;       // 1-based line number in its file
  std::string text;    // as the file holds it
  std::string masked;  // what is compared
};

// The lines of one sender in file order: one name, and one thread id when the
// line template has $T (the threads of a process that are not registered
// themselves all carry the process's name). The stream that is not
// `ofSender` holds the lines that belong to no sender (header, footer, form
// feeds, other text, and the marks with `marks`), and of every line when the
// line template has no $N.
struct TraceStream {
  bool ofSender;
  std::string sender;
  std::string tid;  // "" without $T
  std::vector<TraceLine> lines;
};

class TraceReader {
 public:
  explicit TraceReader(const TraceReadingRules& rules);

  // What `line` is, its sender (for LINE_TRACE), and its masked text: the
  // ids, times, dates and file names that the templates placed as <pid>,
  // <tid>, <time>, <date>, <file>, then every match of a user's mask as
  // <mask>.
  TraceLineKind Classify(const std::string& line, std::string* sender, std::string* masked,
                         std::string* tid = nullptr) const;

  // Reads `path` into its streams, in the order of their first line. False
  // with the reason in `error` when it cannot be read.
  bool Read(const std::string& path, std::vector<TraceStream>* streams, std::string* error) const;

 private:
  bool Kept(TraceLineKind kind) const;
  std::string Masked(const TemplatePattern& pattern, const LineMatch& m, const std::string& line) const;

  const TraceReadingRules& rules_;
  TemplatePattern trace_;
  TemplatePattern mark_;
  std::vector<TemplatePattern> headers_;
  std::vector<TemplatePattern> footers_;
};

#endif  // VRN_SAMPLE_VRNCTL_TRACE_READING_H
