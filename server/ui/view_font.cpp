/*
 * Splits the string at its periods, peels attribute words off the end and builds the font in a
 * local, so a rejected text never touches the caller's font.
 */
#include "view_font.h"

#include <QFont>
#include <QString>
#include <QStringList>

bool ParseFontString(const char* text, QFont* font) {
  if (!text || !font) return false;
  const QStringList parts = QString::fromUtf8(text).split(QLatin1Char('.'));
  if (parts.size() < 2) return false;
  bool ok = false;
  const int points = parts[0].toInt(&ok);
  if (!ok || points <= 0 || points > 999) return false;
  // Attribute words follow the face name; a face may itself hold periods.
  static const QStringList attributes = {QStringLiteral("Italic"), QStringLiteral("Underscore"),
                                         QStringLiteral("Strikeout"), QStringLiteral("Bold"),
                                         QStringLiteral("Outline")};
  // `end` is one past the face's last part: "10.A.B.Bold" has four parts, `end` drops to 3 and the
  // face is "A.B". Stopping at 2 keeps one part for the face, so "8.Bold" names a face called
  // Bold.
  int end = static_cast<int>(parts.size());
  while (end > 2 && attributes.contains(parts[end - 1])) --end;
  const QString face = parts.mid(1, end - 1).join(QLatin1Char('.'));
  if (face.isEmpty()) return false;
  QFont out(face, points);
  out.setStyleHint(QFont::TypeWriter);
  for (int i = end; i < parts.size(); ++i) {
    const QString& word = parts[i];
    if (word == QLatin1String("Italic")) out.setItalic(true);
    if (word == QLatin1String("Underscore")) out.setUnderline(true);
    if (word == QLatin1String("Strikeout")) out.setStrikeOut(true);
    if (word == QLatin1String("Bold")) out.setBold(true);
  }
  *font = out;
  return true;
}
