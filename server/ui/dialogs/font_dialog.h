// The font dialog behind the Settings notebook's Display page, and the font
// string it gives: the whole number of points, a period, the face name, then
// ".Italic", ".Underscore", ".Strikeout", ".Bold", ".Outline" for each
// selection flag that is set, in that order ("10.Helvetica.Underscore.Bold").
#ifndef VRN_UI_FONT_DIALOG_H
#define VRN_UI_FONT_DIALOG_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QFont;
class QWidget;

// Selection flags of a font, as "FONT FLAGS" stores them.
enum FontSelection : uint16_t {
  FONT_SEL_ITALIC = 0x0001,
  FONT_SEL_UNDERSCORE = 0x0002,
  FONT_SEL_OUTLINE = 0x0008,
  FONT_SEL_STRIKEOUT = 0x0010,
  FONT_SEL_BOLD = 0x0020
};

// Room of the font string the dialog gives, the terminating zero included.
constexpr std::size_t FONT_STRING_SIZE = 256;

// The font string of `points`, `face` and the `selection` flags, cut to
// FONT_STRING_SIZE - 1 characters.
std::string FontString(int points, const std::string& face, uint16_t selection);

// ChooseDisplayFont: Qt's font dialog titled "Choose font for display",
// starting with the "FONT NAME" face, the "FONT SIZE" points and the "FONT
// FLAGS" attributes. When the user picks a font, "FONT NAME" becomes its face
// at once (a whole new settings record) and its font string is returned;
// "FONT SIZE" and "FONT FLAGS" stay. Cancelled (also without a display):
// nothing changes and nothing is returned. Window thread only.
std::optional<std::string> ChooseDisplayFont(QWidget* owner);

// Tests: `hook` answers the font dialog with a font, or nullopt for cancelled;
// it sees the font the dialog would start with. An empty function restores it.
using FontDialogHook = std::function<std::optional<QFont>(const QFont& initial)>;
void SetFontDialogHook(FontDialogHook hook);

#endif  // VRN_UI_FONT_DIALOG_H
