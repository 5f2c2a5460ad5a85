// What `vrnctl trace` makes of one line of its input: the bytes kept as
// text that the server can carry, cut into pieces that each fit one trace
// line.
#ifndef VRN_SAMPLE_VRNCTL_INPUT_LINE_H
#define VRN_SAMPLE_VRNCTL_INPUT_LINE_H

#include <stddef.h>

#include <string>
#include <vector>

// The longest piece of a line sent as one message. The server cuts a
// formatted trace line (name, ids, time stamp and message) at 2047 bytes;
// this leaves room for the line template's part of it.
constexpr size_t TRACE_PIECE_MAX = 1024;

// `line` (any bytes) as texts of at most `pieceMax` bytes each (4 at least),
// in order, at least one (an empty line gives one empty text). A NUL byte
// becomes "\0" and a byte that is not part of a valid UTF-8 character
// "\xHH" (upper-case hex); every other byte, a backslash included, stays as
// it is. A piece never ends inside such an escape or inside a UTF-8
// character.
std::vector<std::string> InputLinePieces(const std::string& line, size_t pieceMax = TRACE_PIECE_MAX);

#endif  // VRN_SAMPLE_VRNCTL_INPUT_LINE_H
