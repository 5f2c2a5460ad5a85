// The patterns that the trace view matches lines with, compiled from the view
// options: one pattern (Find), the filter (include and exclude) and the
// highlight rules. Lines are matched as the server keeps them, UTF-8 bytes,
// so that a search over a million kept lines converts none of them. Built on
// the window thread; a compiled pattern (and its copies) is used by one
// thread at a time.
#ifndef VRN_UI_VIEW_RULES_H
#define VRN_UI_VIEW_RULES_H

#include <QColor>

#include <cstddef>
#include <memory>
#include <string_view>

#include "view_options.h"

// A plain text (found anywhere in the line) or a regular expression (Perl
// syntax, unanchored), with or without case (Unicode case folding either
// way). An empty text is a pattern that is not in use: it matches nothing.
// A line that is not valid UTF-8 is matched in its valid parts.
class LinePattern {
 public:
  // Compiles `spec`. False when `spec` is a regular expression that is not
  // valid; the pattern is then not in use.
  bool Compile(const ViewPattern& spec);
  bool InUse() const { return code_ != nullptr; }
  bool Matches(std::string_view line) const;

  struct Code;  // the compiled expression and its match buffer

 private:
  std::shared_ptr<Code> code_;
};

// A line is shown when it matches the include pattern (if one is in use) and
// does not match the exclude pattern (if one is in use).
struct ViewFilter {
  LinePattern include;
  LinePattern exclude;
  bool Active() const { return include.InUse() || exclude.InUse(); }
  bool Passes(std::string_view line) const {
    return (!include.InUse() || include.Matches(line)) && !exclude.Matches(line);
  }
};

// Up to VIEW_HIGHLIGHT_RULES rules; the first rule that matches a line gives
// its colour.
struct HighlightRules {
  LinePattern pattern[VIEW_HIGHLIGHT_RULES];
  QColor colour[VIEW_HIGHLIGHT_RULES];
  bool Empty() const;
  // The index of the rule for `line`, -1 when none matches.
  int RuleFor(std::string_view line) const;
};

// Compiles the filter of `options`. False when one of its patterns is not a
// valid regular expression; `*bad` is then 0 (include) or 1 (exclude) and the
// filter is left unchanged.
bool CompileFilter(const ViewOptions& options, ViewFilter* filter, int* bad);
// Compiles the highlight rules of `options`. False when a rule is not a valid
// regular expression; `*bad` is then its index and the rules are left unchanged.
bool CompileHighlight(const ViewOptions& options, HighlightRules* rules, int* bad);

// A readable text colour for a line on `background`.
QColor TextColourOn(const QColor& background);

#endif  // VRN_UI_VIEW_RULES_H
