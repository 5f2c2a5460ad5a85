// The filters that `vrnctl follow` and `vrnctl wait` share: --name, --pid
// and --tid, which the server applies, and --grep RE (-i: without case),
// which vrnctl applies to the whole formatted line. Filters combine with AND.
#ifndef VRN_SAMPLE_VRNCTL_FEED_OPTIONS_H
#define VRN_SAMPLE_VRNCTL_FEED_OPTIONS_H

#include <memory>
#include <string>
#include <vector>

#include "feed.h"
#include "options.h"
#include "regex_text.h"

struct FeedSelection {
  FeedFilter filter;
  std::unique_ptr<RegexText> grep;  // nullptr: every line

  bool Selects(const FeedLine& line) const { return !grep || grep->Search(line.line); }
};

// The filter options, to add to a command's own.
std::vector<OptionSpec> FeedFilterSpecs();

// Reads the filter options of `p`. False with the reason in `error` for a
// pid or tid that is not a number, or an expression that is not valid.
bool ReadFeedSelection(const ParsedOptions& p, FeedSelection* selection, std::string* error);

// A line of the feed as `vrnctl follow --json` prints it: one object with
// time, pid, tid, name, line, text and kind.
std::string FeedLineJson(const FeedLine& line);

#endif  // VRN_SAMPLE_VRNCTL_FEED_OPTIONS_H
