// Colouring lines on a terminal as the trace view does: the view's highlight
// rules from the profile ("VARNEL VIEW" in $VRN_SERV/VRNSERV.INI) give a
// matching line its background, and the matches of the user's --grep are
// marked as grep marks them.
#ifndef VRN_SAMPLE_VRNCTL_LINE_COLOUR_H
#define VRN_SAMPLE_VRNCTL_LINE_COLOUR_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "regex_text.h"

// --color=WHEN (always, never, auto) for standard output; "auto" and a bare
// --color colour only a terminal. False for another WHEN.
bool ParseColourWhen(const std::string& when, bool* colour);

class LineColours {
 public:
  // Loads the view's rules from the profile; none when it does not exist
  // (it is only read). A rule's regular expression is read as an extended
  // one (grep -E); one that cannot be read so is left out.
  void LoadViewRules();
  // `grep` marks its matches; it must outlive this object.
  void MarkMatchesOf(const RegexText* grep) { grep_ = grep; }
  // `line` with the escape sequences of its colours.
  std::string Paint(const std::string& line) const;

 private:
  struct Rule {
    std::string plain;                // a plain text, found anywhere
    std::unique_ptr<RegexText> regex;  // or this expression
    bool matchCase;
    uint32_t colour;                  // 0xRRGGBB background
  };
  bool Matches(const Rule& rule, const std::string& line) const;

  std::vector<Rule> rules_;
  const RegexText* grep_ = nullptr;
};

#endif  // VRN_SAMPLE_VRNCTL_LINE_COLOUR_H
