// The fields of the status channel's lines (vrn_status.h): escaping a text
// for one field, undoing it, and splitting a line at its tabs. Used by the
// server and by the tools alike, so both sides read the same way.
#ifndef VRN_STATUS_FIELDS_H
#define VRN_STATUS_FIELDS_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

// `text` (`length` bytes) made safe for one field and appended to `out`:
// "\\", "\t", "\n", "\r", and "\xHH" for the other bytes below 0x20; every
// other byte is kept (UTF-8 passes).
inline void AppendEscapedStatusText(const char* text, size_t length, std::string* out) {
  size_t plain = 0;  // the start of the run of bytes kept as they are
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '\\') continue;
    out->append(text + plain, i - plain);
    plain = i + 1;
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\\r";
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      *out += hex;
    }
  }
  out->append(text + plain, length - plain);
}

// `text` made safe for one field, as AppendEscapedStatusText makes it.
inline std::string EscapeStatusText(const std::string& text) {
  std::string out;
  AppendEscapedStatusText(text.data(), text.size(), &out);
  return out;
}

// A field's text with those escapes undone; an escape it does not know
// stands for the character after the backslash.
inline std::string UnescapeStatusText(const std::string& field) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    if (c == 't') {
      out += '\t';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'x' && i + 2 < field.size() && hex(field[i + 1]) >= 0 && hex(field[i + 2]) >= 0) {
      out += static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The fields of one line, split at tabs, still escaped.
inline std::vector<std::string> SplitStatusLine(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

#endif  // VRN_STATUS_FIELDS_H
