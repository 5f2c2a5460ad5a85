/*
 * Cuts one script line into tokens, choosing by the first character of each piece whether it is
 * blank, comment, quoted text or bare word. Quoted texts are decoded first and checked as UTF-8
 * afterwards; bare words that start like a number must parse completely as one. The first fault
 * ends the line with a message that holds no file name or line number, so the caller has to add
 * them.
 */
#include "script_lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of bytes that follow it; 9 marks a byte that cannot start a
    // character. For 0xC3 0xA9, 0xC3 >> 5 is 6, so one more byte is expected.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= s.size() + (extra ? 0 : 1))
      return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

bool ReadText(const std::string& line, size_t& i, std::string& out, std::string& error) {
  ++i;  // opening quote
  while (i < line.size() && line[i] != '"') {
    char c = line[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character ends the loop, and the text is then reported as not
    // closed.
    if (i >= line.size()) break;
    char e = line[i++];
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        int hi = i < line.size() ? HexDigit(line[i]) : -1;
        int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          error = "bad escape \\x: two hex digits expected";
          return false;
        }
        // One escape gives one raw byte, so "\xC3\xA9" passes the later UTF-8 check while "\xC3"
        // alone fails it.
        out += char(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        error = std::string("bad escape \\") + e;
        return false;
    }
  }
  if (i >= line.size()) {
    error = "text not closed by a double quote";
    return false;
  }
  ++i;  // closing quote
  if (!ValidUtf8(out)) {
    error = "text is not valid UTF-8";
    return false;
  }
  return true;
}

}  // namespace

bool SplitScriptLine(const std::string& line, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{TOK_TEXT, std::string(), 0};
      if (!ReadText(line, i, t.text, error)) return false;
      tokens.push_back(std::move(t));
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '"' && line[i] != '#')
        ++i;
      Token t{TOK_WORD, line.substr(start, i - start), 0};
      bool digitStart = std::isdigit(static_cast<unsigned char>(t.text[0])) ||
                        (t.text[0] == '-' && t.text.size() > 1);
      if (digitStart) {
        errno = 0;
        char* end = nullptr;
        // Only a 0x prefix selects base 16: "0x1F" is 31, but "010" is 10, not octal.
        bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
        t.value = std::strtoll(t.text.c_str(), &end, hex ? 16 : 10);
        if (errno || *end) {
          error = "malformed number '" + t.text + "'";
          return false;
        }
        t.kind = TOK_NUMBER;
      }
      tokens.push_back(std::move(t));
    }
  }
  return true;
}
