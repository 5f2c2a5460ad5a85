#include "font_string.h"

#include <QFontDatabase>
#include <QFontMetrics>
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

// Whether `font` sets Latin text in columns: a narrow and a wide letter take
// the same room.
bool SetsColumns(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

// The desktop's fixed-pitch font. The desktop names it by an alias, and which
// face the alias reaches depends on the fonts installed: it may be a
// proportional one (a machine whose monospace fonts lack Latin letters, or
// whose choice is odd). Then the first fixed-pitch family that sets Latin text
// in columns stands in, so that a list laid out in columns stays so.
QFont FixedPitchFont() {
  const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (SetsColumns(desktop)) return desktop;
  for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    if (SetsColumns(font)) return font;
  }
  return desktop;
}

bool IsFace(const QString& face, const char* name) {
  return face.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QFont FaceFont(const QString& face) {
  if (IsFace(face, "System Proportional")) return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (IsFace(face, "System Monospaced")) return FixedPitchFont();
  // Courier and Helvetica stand for a typewriter and a sans-serif face: where
  // the machine lacks them, the desktop's own font of that kind (asked for by
  // name, the font machinery would pick any face, of either pitch).
  const bool present = QFontDatabase::hasFamily(face);
  if (IsFace(face, "Courier")) {
    if (!present) return FixedPitchFont();
    QFont font(face);
    font.setStyleHint(QFont::TypeWriter);
    return font;
  }
  if (IsFace(face, "Helvetica")) {
    if (!present) return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    return font;
  }
  return QFont(face);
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
