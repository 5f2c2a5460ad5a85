#include "font_dialog.h"

#include <QFont>
#include <QFontDialog>

#include <cmath>

#include "headless.h"
#include "settings.h"
#include "utf8_cut.h"

namespace {

FontDialogHook fontHook;

const char DIALOG_TITLE[] = "Choose font for display";

uint16_t SelectionOf(const QFont& font) {
  uint16_t flags = 0;
  if (font.italic()) flags |= FONT_SEL_ITALIC;
  if (font.underline()) flags |= FONT_SEL_UNDERSCORE;
  if (font.strikeOut()) flags |= FONT_SEL_STRIKEOUT;
  if (font.bold()) flags |= FONT_SEL_BOLD;
  return flags;
}

// The font the dialog starts with: "FONT NAME", "FONT SIZE" (16.16 fixed
// point) and "FONT FLAGS".
QFont InitialFont(const ServerSettings& s) {
  QFont font(QString::fromUtf8(s.fontName));
  const double points = s.fontSize / 65536.0;
  if (points > 0) font.setPointSizeF(points);
  font.setItalic(s.fontFlags & FONT_SEL_ITALIC);
  font.setUnderline(s.fontFlags & FONT_SEL_UNDERSCORE);
  font.setStrikeOut(s.fontFlags & FONT_SEL_STRIKEOUT);
  font.setBold(s.fontFlags & FONT_SEL_BOLD);
  return font;
}

}  // namespace

std::string FontString(int points, const std::string& face, uint16_t selection) {
  std::string text = std::to_string(points) + "." + face;
  static const struct {
    uint16_t flag;
    const char* word;
  } words[] = {{FONT_SEL_ITALIC, ".Italic"},
               {FONT_SEL_UNDERSCORE, ".Underscore"},
               {FONT_SEL_STRIKEOUT, ".Strikeout"},
               {FONT_SEL_BOLD, ".Bold"},
               {FONT_SEL_OUTLINE, ".Outline"}};
  for (const auto& w : words)
    if (selection & w.flag) text += w.word;
  text.resize(Utf8CutLength(text.data(), text.size(), FONT_STRING_SIZE - 1));
  return text;
}

void SetFontDialogHook(FontDialogHook hook) { fontHook = std::move(hook); }

std::optional<std::string> ChooseDisplayFont(QWidget* owner) {
  const auto current = CurrentSettings();
  const QFont initial = InitialFont(*current);
  std::optional<QFont> chosen;
  if (fontHook) {
    chosen = fontHook(initial);
  } else if (!IsHeadless()) {
    QFontDialog dialog(initial, owner);
    dialog.setWindowTitle(QString::fromUtf8(DIALOG_TITLE));
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFont();
  }
  if (!chosen) return std::nullopt;
  const std::string face = chosen->family().toStdString();
  // The dialog ran its own event loop: start from the record in force now.
  ServerSettings s = *CurrentSettings();
  CopySettingText(s.fontName, sizeof s.fontName, face.c_str());
  ReplaceSettings(s);
  // Whole points, as the upper half of a 16.16 size; a font sized in pixels
  // keeps the points it started with.
  const double size = chosen->pointSizeF() > 0 ? chosen->pointSizeF() : current->fontSize / 65536.0;
  return FontString(static_cast<int>(std::floor(size)), face, SelectionOf(*chosen));
}
