// The patterns that the trace view matches lines with, compiled from the view
// options: one pattern (Find), the filter (include and exclude) and the
// highlight rules. Built and used on the window thread.
#ifndef VRN_UI_VIEW_RULES_H
#define VRN_UI_VIEW_RULES_H

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>

#include "view_options.h"

// A plain text (found anywhere in the line) or a regular expression (Perl
// syntax, unanchored), with or without case. An empty text is a pattern that
// is not in use: it matches nothing.
class LinePattern {
 public:
  // Compiles `spec`. False when `spec` is a regular expression that is not
  // valid; the pattern is then not in use.
  bool Compile(const ViewPattern& spec);
  bool InUse() const { return kind_ != Kind::None; }
  bool Matches(QStringView line) const;

 private:
  enum class Kind { None, Plain, Regex } kind_ = Kind::None;
  QStringMatcher plain_;
  QRegularExpression regex_;
};

// A line is shown when it matches the include pattern (if one is in use) and
// does not match the exclude pattern (if one is in use).
struct ViewFilter {
  LinePattern include;
  LinePattern exclude;
  bool Active() const { return include.InUse() || exclude.InUse(); }
  bool Passes(QStringView line) const {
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
  int RuleFor(QStringView line) const;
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
