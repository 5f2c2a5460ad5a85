/*
 * Turns a text such as "10.Helvetica" into a font: the size is checked first, then the face is
 * chosen.
 */
#include "font_spec.h"

#include <QFontDatabase>

QFont FontFromSpec(const std::string& spec, const QFont& fallback) {
  const size_t dot = spec.find('.');
  // At most three digits fit before the dot, so `points` cannot overflow; ".5", "10." and
  // "1000.Arial" all give the fallback.
  if (dot == 0 || dot == std::string::npos || dot > 3 || dot + 1 == spec.size()) return fallback;
  int points = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (spec[i] < '0' || spec[i] > '9') return fallback;
    points = points * 10 + (spec[i] - '0');
  }
  if (points < 1 || points > 200) return fallback;
  const QString face = QString::fromStdString(spec.substr(dot + 1));
  QFont font;
  if (face.compare(QLatin1String("System Proportional"), Qt::CaseInsensitive) == 0) {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  } else if (face.compare(QLatin1String("System Monospaced"), Qt::CaseInsensitive) == 0) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  } else {
    font = QFont(face);
    if (face.compare(QLatin1String("Helvetica"), Qt::CaseInsensitive) == 0)
      font.setStyleHint(QFont::SansSerif);
  }
  // Set last, because each branch above replaces the whole font, size included.
  font.setPointSize(points);
  return font;
}
