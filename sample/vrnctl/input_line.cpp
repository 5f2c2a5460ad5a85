#include "input_line.h"

#include "utf8_cut.h"

std::vector<std::string> InputLinePieces(const std::string& line, size_t pieceMax) {
  static const char HEX[] = "0123456789ABCDEF";
  if (pieceMax < 4) pieceMax = 4;
  std::vector<std::string> pieces(1);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  // Each unit (a character, or the escape of one byte) goes whole into the
  // current piece or starts the next one.
  for (size_t i = 0; i < n;) {
    char unit[4];
    size_t unitSize;
    const size_t len = s[i] == 0 ? 0 : Utf8ValidLength(s + i, n - i);
    if (s[i] == 0) {
      unit[0] = '\\', unit[1] = '0';
      unitSize = 2;
      i += 1;
    } else if (len == 0) {
      unit[0] = '\\', unit[1] = 'x', unit[2] = HEX[s[i] >> 4], unit[3] = HEX[s[i] & 0x0F];
      unitSize = 4;
      i += 1;
    } else {
      for (size_t k = 0; k < len; ++k) unit[k] = static_cast<char>(s[i + k]);
      unitSize = len;
      i += len;
    }
    if (pieces.back().size() + unitSize > pieceMax) pieces.emplace_back();
    pieces.back().append(unit, unitSize);
  }
  return pieces;
}
