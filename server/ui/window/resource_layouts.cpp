// The templates of the current resource module in the forms that the dialog
// loader and the menu builder use.
#include <QImage>
#include <QPixmap>

#include "dialog_loader.h"
#include "image_form.h"
#include "menu_builder.h"
#include "resource_module.h"
#include "window_icon.h"

namespace {

UiControlKind KindOf(ControlKind kind) {
  switch (kind) {
    case CTL_PUSHBUTTON: return UiControlKind::PushButton;
    case CTL_CHECKBOX: return UiControlKind::CheckBox;
    case CTL_RADIOBUTTON: return UiControlKind::RadioButton;
    case CTL_GROUPBOX: return UiControlKind::GroupBox;
    case CTL_ENTRYFIELD: return UiControlKind::EntryField;
    case CTL_LISTBOX: return UiControlKind::ListBox;
    case CTL_ICON:
    case CTL_BITMAP: return UiControlKind::Icon;
    case CTL_NOTEBOOK: return UiControlKind::Notebook;
    case CTL_SPINBUTTON: return UiControlKind::SpinButton;
    case CTL_TEXT:
    default: return UiControlKind::Text;
  }
}

unsigned FlagsOf(uint32_t style) {
  unsigned flags = 0;
  if (style & CS_DEFAULT) flags |= UIF_DEFAULT;
  if (style & CS_HELP) flags |= UIF_HELP;
  if (style & CS_GROUP) flags |= UIF_GROUP;
  if (!(style & CS_AUTOSCROLL)) flags |= UIF_NO_AUTOSCROLL;
  if (style & CS_READONLY) flags |= UIF_READ_ONLY;
  if (style & CS_WORDWRAP) flags |= UIF_WORD_WRAP;
  if (style & CS_RIGHT) flags |= UIF_RIGHT;
  if (style & CS_HSCROLL) flags |= UIF_HSCROLL;
  if (style & CS_NUMERIC) flags |= UIF_NUMERIC;
  return flags;
}

void CopyItems(const std::vector<MenuItem>& from, std::vector<UiMenuItem>* to) {
  for (const MenuItem& m : from) {
    UiMenuItem item;
    item.kind = m.kind == MI_SUBMENU   ? UiMenuItem::Submenu
                : m.kind == MI_SEPARATOR ? UiMenuItem::Separator
                                         : UiMenuItem::Item;
    item.id = m.id;
    item.text = m.text;
    item.checkable = (m.attributes & MA_CHECKABLE) != 0;
    CopyItems(m.items, &item.children);
    to->push_back(std::move(item));
  }
}

}  // namespace

bool LoadDialogLayout(unsigned id, UiDialog* out) {
  const DialogTemplate* t = LoadDialogTemplate(CurrentResources(), id);
  if (!t) return false;
  out->id = t->id;
  out->title = t->title;
  out->x = t->x;
  out->y = t->y;
  out->cx = t->cx;
  out->cy = t->cy;
  out->frame = !(t->style & DS_PAGE);
  out->minimizeButton = (t->style & DS_MINBUTTON) != 0;
  out->screenPosition = (t->style & DS_SCREENPOS) != 0;
  out->controls.clear();
  for (const ControlTemplate& c : t->controls) {
    UiControl u;
    u.kind = KindOf(c.kind);
    u.id = c.id;
    u.text = (c.kind == CTL_ICON || c.kind == CTL_BITMAP) ? std::to_string(c.resourceId) : c.text;
    u.flags = FlagsOf(c.style);
    u.x = c.x;
    u.y = c.y;
    u.cx = c.cx;
    u.cy = c.cy;
    u.font = c.font;
    out->controls.push_back(std::move(u));
  }
  return true;
}

bool LoadMenuLayout(unsigned id, std::vector<UiMenuItem>* out) {
  const MenuTemplate* t = LoadMenuTemplate(CurrentResources(), id);
  if (!t) return false;
  out->clear();
  CopyItems(t->items, out);
  return true;
}

bool LoadAccelLayout(unsigned id, std::vector<UiAccel>* out) {
  const AccelTable* t = LoadAccelTable(CurrentResources(), id);
  if (!t) return false;
  out->clear();
  for (const AccelEntry& e : t->entries) {
    int key = 0;
    if (e.key == VK_SPACE)
      key = Qt::Key_Space;
    else if ((e.key >= '0' && e.key <= '9') || (e.key >= 'A' && e.key <= 'Z'))
      key = static_cast<int>(e.key);  // Qt::Key_0.. and Qt::Key_A.. are the ASCII codes
    else if (e.key >= VK_F1 && e.key < VK_F1 + 24)
      key = Qt::Key_F1 + static_cast<int>(e.key - VK_F1);
    else {
      static const struct {
        uint32_t vk;
        int qt;
      } keys[] = {{VK_ENTER, Qt::Key_Return}, {VK_ESC, Qt::Key_Escape},   {VK_TAB, Qt::Key_Tab},
                  {VK_BACKSPACE, Qt::Key_Backspace}, {VK_INSERT, Qt::Key_Insert},
                  {VK_DELETE, Qt::Key_Delete}, {VK_HOME, Qt::Key_Home},    {VK_END, Qt::Key_End},
                  {VK_PAGEUP, Qt::Key_PageUp}, {VK_PAGEDOWN, Qt::Key_PageDown},
                  {VK_LEFT, Qt::Key_Left},     {VK_RIGHT, Qt::Key_Right},  {VK_UP, Qt::Key_Up},
                  {VK_DOWN, Qt::Key_Down}};
      for (const auto& k : keys)
        if (k.vk == e.key) key = k.qt;
    }
    if (!key) continue;
    int modifiers = 0;
    if (e.modifiers & AM_SHIFT) modifiers |= Qt::SHIFT;
    if (e.modifiers & AM_CTRL) modifiers |= Qt::CTRL;
    if (e.modifiers & AM_ALT) modifiers |= Qt::ALT;
    out->push_back({QKeySequence(key | modifiers), e.command});
  }
  return true;
}

QIcon ModuleIcon(unsigned id) {
  QIcon icon;
  const IconResource* r = LoadIcon(CurrentResources(), id);
  if (!r) return icon;
  for (const ImageForm& form : r->forms) {
    const QImage image = ImageFromForm(form);
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
