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
// the desktop's general font and "System Monospaced" its fixed-pitch font (or,
// where that has no fixed pitch, the first fixed-pitch face of the machine);
// Courier and Helvetica, where the machine lacks them, are those fixed-pitch
// and general fonts; any other face is asked for by name. Outline has no Qt
// form and is ignored. Needs the Qt application.
bool ParseFontString(const char* text, QFont* font);

// The font of `text`, or `fallback` when it is not a font string.
QFont FontFromString(const std::string& text, const QFont& fallback);

#endif  // VRN_RESOURCES_QT_FONT_STRING_H
