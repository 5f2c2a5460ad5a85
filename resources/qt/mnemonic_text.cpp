/*
 * Converts the markers in a single pass, so an "&" made from "~" is not doubled: "~A & B" gives
 * "&A && B".
 */
#include "mnemonic_text.h"

QString MnemonicText(const std::string& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()) + 2);
  for (QChar c : QString::fromStdString(text)) {
    if (c == QLatin1Char('&'))
      out += QStringLiteral("&&");
    else if (c == QLatin1Char('~'))
      out += QLatin1Char('&');
    else
      out += c;
  }
  return out;
}
