// Splitting of test script lines. Pure functions on caller-owned buffers, no
// state and no I/O, so that any number of threads may use them at once.
#ifndef VRN_CLIENT_SCRIPT_PARSE_H
#define VRN_CLIENT_SCRIPT_PARSE_H

#include <stddef.h>
#include <stdint.h>

namespace vrn_script {

// Longest line the reader handles; longer lines are cut to this many characters.
constexpr size_t LINE_MAX_CHARS = 2048;
constexpr size_t LINE_SIZE = LINE_MAX_CHARS + 1;
// Words of a command line that are looked at; later words are ignored.
constexpr int MAX_WORDS = 20;
// Parameters of an action line that are delivered; later ones are ignored.
constexpr int MAX_PARAMS = 20;
// Slots of the caller's parameter array: the parameters and the null after them.
constexpr int PARAM_SLOTS = MAX_PARAMS + 1;

enum class LineKind { COMMENT, COMMAND, ACTION };

// Classifies a non-empty line by its first character after leading white space
// (space, tab, vertical tab, form feed, carriage return, line feed).
// `start` receives the offset of that character.
LineKind ClassifyLine(const char* line, size_t* start);

// Copies `line` to `out` (at least strlen(line) + 1 bytes), dropping every space
// outside double quotes and every double quote. Returns the length of the result.
size_t BuildActionLine(const char* line, char* out);

// Splits `text` in place at runs of spaces into at most `maxWords` words.
// Returns the number of words stored in `words`; the rest of the text is ignored.
int SplitWords(char* text, char** words, int maxWords);

// The function identifier at the start of `line` as a 16-bit value (the decimal
// digits up to the first non-digit, taken modulo 65536). False when the line
// does not start with a digit.
bool ParseFunctionNum(const char* line, uint16_t* num);

// Splits `params` in place at commas into `slots` (PARAM_SLOTS entries), skipping
// empty parameters; at most MAX_PARAMS are stored and counted, and the slot after
// the last one is null. An empty text leaves `slots` untouched and gives 0.
int SplitParams(char* params, char** slots);

}  // namespace vrn_script

#endif  // VRN_CLIENT_SCRIPT_PARSE_H
