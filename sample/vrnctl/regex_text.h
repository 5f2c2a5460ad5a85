// Extended regular expressions (as grep -E reads them) over lines of text,
// for the options --grep, --match and --mask.
#ifndef VRN_SAMPLE_VRNCTL_REGEX_TEXT_H
#define VRN_SAMPLE_VRNCTL_REGEX_TEXT_H

#include <regex.h>

#include <string>
#include <utility>
#include <vector>

class RegexText {
 public:
  RegexText() = default;
  RegexText(const RegexText&) = delete;
  RegexText& operator=(const RegexText&) = delete;
  ~RegexText();

  // False with the reason in `error` ("unmatched ( in 'a(b'") when
  // `pattern` is not a valid expression. Call once.
  bool Compile(const std::string& pattern, bool ignoreCase, std::string* error);
  // Whether the expression matches somewhere in `text` (no NUL bytes).
  bool Search(const std::string& text) const;
  // The [begin, end) of every non-empty match in `text`, left to right.
  std::vector<std::pair<size_t, size_t>> Matches(const std::string& text) const;
  // `text` with every non-empty match replaced by `with`.
  std::string ReplaceAll(const std::string& text, const std::string& with) const;

 private:
  regex_t re_{};
  bool compiled_ = false;
};

#endif  // VRN_SAMPLE_VRNCTL_REGEX_TEXT_H
