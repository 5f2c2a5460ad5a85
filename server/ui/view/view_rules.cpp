#define PCRE2_CODE_UNIT_WIDTH 8
#include "view_rules.h"

#include <pcre2.h>

struct LinePattern::Code {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  bool jit = false;
  ~Code() {
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }
};

bool LinePattern::Compile(const ViewPattern& spec) {
  code_.reset();
  if (spec.text.empty()) return true;
  // A plain text is a literal pattern: one engine for both, with the same
  // case folding. Lines may hold bytes that are not UTF-8 (a client's text
  // goes through as it was sent): they must not make a line unmatchable.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (!spec.regex) options |= PCRE2_LITERAL;
  if (!spec.matchCase) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE at = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(spec.text.data()), spec.text.size(),
                             options, &error, &at, nullptr);
  if (code->code == nullptr) return false;
  // Machine code where the system allows it; the interpreter otherwise.
  code->jit = pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE) == 0;
  code->match = pcre2_match_data_create(1, nullptr);
  if (code->match == nullptr) return false;
  code_ = std::move(code);
  return true;
}

bool LinePattern::Matches(std::string_view line) const {
  if (!code_) return false;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
  // The machine code's own entry skips the checks that the compile made.
  if (code_->jit) return pcre2_jit_match(code_->code, subject, line.size(), 0, 0, code_->match, nullptr) >= 0;
  return pcre2_match(code_->code, subject, line.size(), 0, 0, code_->match, nullptr) >= 0;
}

bool HighlightRules::Empty() const {
  for (const LinePattern& p : pattern)
    if (p.InUse()) return false;
  return true;
}

int HighlightRules::RuleFor(std::string_view line) const {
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
