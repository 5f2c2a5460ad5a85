// The first place where two sequences of lines differ, as a hunk of a
// unified diff: the shortest edit script (Myers' algorithm) cut down to its
// first group of changes with the equal lines around it.
#ifndef VRN_SAMPLE_VRNCTL_FIRST_HUNK_H
#define VRN_SAMPLE_VRNCTL_FIRST_HUNK_H

#include <stddef.h>

#include <string>
#include <vector>

struct HunkLine {
  char op;   // ' ' in both, '-' only in a, '+' only in b
  size_t a;  // index in a (' ' and '-')
  size_t b;  // index in b (' ' and '+')
};

// The first hunk of the differences between `a` and `b`, with up to
// `context` equal lines before and after it; changes closer to each other
// than 2 × `context` equal lines belong to the same hunk. Empty when the
// sequences are equal. Sequences that differ in more than a few thousand
// lines give their first differing lines without the rest of the script.
std::vector<HunkLine> FirstHunk(const std::vector<const std::string*>& a, const std::vector<const std::string*>& b,
                                size_t context);

#endif  // VRN_SAMPLE_VRNCTL_FIRST_HUNK_H
