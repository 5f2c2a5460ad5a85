#include "view_rules.h"

bool LinePattern::Compile(const ViewPattern& spec) {
  kind_ = Kind::None;
  const QString text = QString::fromStdString(spec.text);
  if (text.isEmpty()) return true;
  const Qt::CaseSensitivity cs = spec.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (!spec.regex) {
    plain_ = QStringMatcher(text, cs);
    kind_ = Kind::Plain;
    return true;
  }
  regex_ = QRegularExpression(text, spec.matchCase ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption);
  if (!regex_.isValid()) return false;
  regex_.optimize();  // compile now, not on the first line
  kind_ = Kind::Regex;
  return true;
}

bool LinePattern::Matches(QStringView line) const {
  switch (kind_) {
    case Kind::Plain: return plain_.indexIn(line) >= 0;
    case Kind::Regex: return regex_.match(line).hasMatch();
    case Kind::None: break;
  }
  return false;
}

bool HighlightRules::Empty() const {
  for (const LinePattern& p : pattern)
    if (p.InUse()) return false;
  return true;
}

int HighlightRules::RuleFor(QStringView line) const {
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i)
    if (pattern[i].Matches(line)) return i;
  return -1;
}

bool CompileFilter(const ViewOptions& options, ViewFilter* filter, int* bad) {
  ViewFilter f;
  if (!f.include.Compile(options.include)) {
    *bad = 0;
    return false;
  }
  if (!f.exclude.Compile(options.exclude)) {
    *bad = 1;
    return false;
  }
  *filter = f;
  return true;
}

bool CompileHighlight(const ViewOptions& options, HighlightRules* rules, int* bad) {
  HighlightRules r;
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
    if (!r.pattern[i].Compile(options.highlight[i].pattern)) {
      *bad = i;
      return false;
    }
    const uint32_t c = options.highlight[i].colour;
    r.colour[i] = QColor(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                         static_cast<int>(c & 0xFF));
  }
  *rules = r;
  return true;
}

QColor TextColourOn(const QColor& background) {
  // Perceived brightness (ITU-R BT.601 weights).
  const int y = (background.red() * 299 + background.green() * 587 + background.blue() * 114) / 1000;
  return y >= 128 ? QColor(Qt::black) : QColor(Qt::white);
}
