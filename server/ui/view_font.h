// Font strings ("8.Courier", "10.Helvetica.Underscore.Bold"): the whole number
// of points, a period, the face name, then attribute words.
#ifndef VRN_UI_VIEW_FONT_H
#define VRN_UI_VIEW_FONT_H

class QFont;

// Fills `font` from `text`; false when the text is not a font string (then
// `font` is unchanged).
bool ParseFontString(const char* text, QFont* font);

#endif  // VRN_UI_VIEW_FONT_H
