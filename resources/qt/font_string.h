// Font strings, as the "FONT STRING" setting and the resource templates hold
// them: the whole number of points, a period, the face name, then optional
// attribute words, as in "8.Courier" or "10.Helvetica.Underscore.Bold".
#ifndef VRN_RESOURCES_QT_FONT_STRING_H
#define VRN_RESOURCES_QT_FONT_STRING_H

#include <QFont>

#include <string>

// Fills `font` from `text`; false when the text is not a font string (then
// `font` is unchanged). The points are 1 to 999 written with digits only; the
// face may hold periods itself, the attribute words (Italic, Underscore,
// Strikeout, Bold, Outline) are taken from the end. "System Proportional" is
// the desktop's general font and "System Monospaced" its fixed font; Courier
// asks for a typewriter face and Helvetica for a sans-serif one when the face
// itself is missing; any other face is asked for by name. Outline has no Qt
// form and is ignored.
bool ParseFontString(const char* text, QFont* font);

// The font of `text`, or `fallback` when it is not a font string.
QFont FontFromString(const std::string& text, const QFont& fallback);

#endif  // VRN_RESOURCES_QT_FONT_STRING_H
