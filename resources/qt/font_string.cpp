/*
 * Turns a font description into a QFont by splitting it at periods: the points come from the first
 * part, attribute words from the end, and what lies between is the face. The result is built in a
 * local font and copied out only after the checks have passed, which lets FontFromString preload
 * its fallback and ignore the returned flag.
 */
#include "font_string.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace {

constexpr int MAX_POINTS = 999;

// The points before the first period: 1 to 3 digits, 1..MAX_POINTS; 0 when
// there are none.
int PointsOf(const QString& text) {
  // The length limit also keeps the sum below from overflowing; "000" gets past it but yields 0,
  // which the caller rejects.
  if (text.isEmpty() || text.size() > 3) return 0;
  int points = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    points = points * 10 + (c.unicode() - '0');
  }
  return points <= MAX_POINTS ? points : 0;
}

QFont FaceFont(const QString& face) {
  if (face.compare(QLatin1String("System Proportional"), Qt::CaseInsensitive) == 0)
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (face.compare(QLatin1String("System Monospaced"), Qt::CaseInsensitive) == 0)
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QFont font(face);
  if (face.compare(QLatin1String("Courier"), Qt::CaseInsensitive) == 0)
    font.setStyleHint(QFont::TypeWriter);
  else if (face.compare(QLatin1String("Helvetica"), Qt::CaseInsensitive) == 0)
    font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

bool ParseFontString(const char* text, QFont* font) {
  if (text == nullptr || font == nullptr) return false;
  const QStringList parts = QString::fromUtf8(text).split(QLatin1Char('.'));
  if (parts.size() < 2) return false;
  const int points = PointsOf(parts[0]);
  if (points == 0) return false;
  static const QStringList attributes = {QStringLiteral("Italic"), QStringLiteral("Underscore"),
                                         QStringLiteral("Strikeout"), QStringLiteral("Bold"),
                                         QStringLiteral("Outline")};
  // Stopping at 2 keeps one part for the face, so "8.Bold" asks for a face named Bold. For
  // "10.Helvetica.Underscore.Bold" end drops from 4 to 2, leaving Helvetica. Attribute words must
  // match in case, unlike the special face names.
  qsizetype end = parts.size();
  while (end > 2 && attributes.contains(parts[end - 1])) --end;
  const QString face = parts.mid(1, end - 1).join(QLatin1Char('.'));
  if (face.isEmpty()) return false;
  QFont out = FaceFont(face);
  out.setPointSize(points);
  for (qsizetype i = end; i < parts.size(); ++i) {
    const QString& word = parts[i];
    if (word == QLatin1String("Italic")) out.setItalic(true);
    if (word == QLatin1String("Underscore")) out.setUnderline(true);
    if (word == QLatin1String("Strikeout")) out.setStrikeOut(true);
    if (word == QLatin1String("Bold")) out.setBold(true);
  }
  *font = out;
  return true;
}

QFont FontFromString(const std::string& text, const QFont& fallback) {
  QFont font = fallback;
  ParseFontString(text.c_str(), &font);
  return font;
}
