// Reading a language resource module: strings, the menu, accelerators, dialog
// templates, help tables, icons and bitmaps, all by number.
//
// A resource module is a shared library built from a resource script (see
// resources/README.md). Its resources sit in one read-only data block that this
// loader checks and turns into the plain structs below when the module is
// opened.
//
// Ownership: every struct returned here belongs to the module and lives as
// long as the module is open (until CloseResourceModule, or LngDllRelease for
// modules loaded through the LANGUAGE layer). Callers never free them.
//
// Failure: a missing module (nullptr) or a missing id gives nullptr from the
// Load* functions and "" from the string functions. Nothing here throws.
// The functions may be called from any thread; a module is never changed after
// it was opened.
#ifndef VRN_RESOURCES_RESOURCE_MODULE_H
#define VRN_RESOURCES_RESOURCE_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct ResourceModule;  // opaque, one loaded module

// ---- dialog templates ------------------------------------------------------

enum ControlKind {
  CTL_PUSHBUTTON = 1,
  CTL_CHECKBOX = 2,
  CTL_RADIOBUTTON = 3,
  CTL_GROUPBOX = 4,   // a frame drawn behind its sibling controls, not a parent
  CTL_TEXT = 5,       // static text
  CTL_ENTRYFIELD = 6,
  CTL_LISTBOX = 7,
  CTL_ICON = 8,       // shows icon `resourceId`
  CTL_NOTEBOOK = 9,
  CTL_SPINBUTTON = 10,
  CTL_BITMAP = 11     // shows bitmap `resourceId`
};

// ControlTemplate::style bits.
enum ControlStyle : uint32_t {
  CS_DEFAULT = 1u << 0,         // push button that Enter presses
  CS_HELP = 1u << 1,            // push button that asks for help instead of sending a command
  CS_GROUP = 1u << 2,           // first control of a keyboard group (and of a radio group)
  CS_TABSTOP = 1u << 3,
  CS_AUTOSCROLL = 1u << 4,      // entry field scrolls its text (set unless the script says NOAUTOSCROLL)
  CS_READONLY = 1u << 5,        // entry field
  CS_WORDWRAP = 1u << 6,        // text
  CS_RIGHT = 1u << 7,           // text, right-aligned
  CS_HSCROLL = 1u << 8,         // list box with a horizontal scroll bar
  CS_NUMERIC = 1u << 9,         // spin button: digits only
  CS_FASTSPIN = 1u << 10,       // spin button: spins fast when held
  CS_DISABLED = 1u << 11,
  // notebook layout
  CS_NB_BACKPAGES_BR = 1u << 16,   // back pages at the bottom right
  CS_NB_MAJORTABS_RIGHT = 1u << 17,
  CS_NB_ROUNDTABS = 1u << 18,
  CS_NB_SPIRALBIND = 1u << 19,
  CS_NB_STATUS_CENTER = 1u << 20
};

// DialogTemplate::style bits.
enum DialogStyle : uint32_t {
  DS_TITLEBAR = 1u << 0,
  DS_BORDER = 1u << 1,          // dialog border
  DS_MINBUTTON = 1u << 2,       // minimise button
  DS_SCREENPOS = 1u << 3,       // x, y relative to the screen (else to the owner)
  DS_NOOWNERMOVE = 1u << 4,     // stays where it is when the owner moves
  DS_PAGE = 1u << 5             // notebook page: no frame controls, title never shown
};

// Positions and sizes are dialog units, origin at the lower left of the
// dialog (y grows upwards).
struct ControlTemplate {
  ControlKind kind;
  unsigned id;
  std::string text;      // UTF-8; "~" marks the mnemonic letter
  uint32_t style;        // ControlStyle bits
  int x, y, cx, cy;
  unsigned resourceId;   // CTL_ICON / CTL_BITMAP: the image shown; else 0
  std::string font;      // e.g. "10.System Monospaced"; empty = the dialog's font
};

struct DialogTemplate {
  unsigned id;
  std::string title;     // UTF-8
  uint32_t style;        // DialogStyle bits
  int x, y, cx, cy;
  std::string font;      // empty = the default dialog font
  std::vector<ControlTemplate> controls;  // in template order (also the tab order)

  const ControlTemplate* Control(unsigned controlId) const {
    for (const ControlTemplate& c : controls)
      if (c.id == controlId) return &c;
    return nullptr;
  }
};

// ---- menus -----------------------------------------------------------------

enum MenuItemKind { MI_ITEM = 1, MI_SUBMENU = 2, MI_SEPARATOR = 3 };

enum MenuItemAttr : uint32_t {
  MA_CHECKABLE = 1u << 0,   // shows a check mark while its state is on
  MA_CHECKED = 1u << 1,
  MA_DISABLED = 1u << 2
};

struct MenuItem {
  MenuItemKind kind;
  unsigned id;              // 0 for a separator
  std::string text;         // "~" mnemonic; "\t" separates the key name shown right-aligned
  uint32_t attributes;      // MenuItemAttr bits
  std::vector<MenuItem> items;  // MI_SUBMENU: its entries in order
};

struct MenuTemplate {
  unsigned id;
  std::vector<MenuItem> items;  // the action bar's entries in order
};

// ---- accelerators ----------------------------------------------------------

enum AccelModifier : uint32_t { AM_SHIFT = 1u << 0, AM_CTRL = 1u << 1, AM_ALT = 1u << 2 };

// Virtual keys. F1..F24 are VK_F1 + n - 1; the letter keys A..Z and the digit
// keys 0..9 are their (upper-case) ASCII codes, 0x30..0x39 and 0x41..0x5A.
enum VirtualKey : uint32_t {
  VK_SPACE = 1, VK_ENTER, VK_ESC, VK_TAB, VK_BACKSPACE, VK_INSERT, VK_DELETE,
  VK_HOME, VK_END, VK_PAGEUP, VK_PAGEDOWN, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN,
  VK_F1 = 0x100
};

struct AccelEntry {
  uint32_t key;        // VirtualKey
  uint32_t modifiers;  // AccelModifier bits
  unsigned command;    // sent as a menu command
  std::string keyName; // as written in the script, e.g. "Shift+F5" (a Qt key sequence text)
};

struct AccelTable {
  unsigned id;
  std::vector<AccelEntry> entries;
};

// ---- help tables -----------------------------------------------------------

struct HelpTableEntry {
  unsigned window;        // window or dialog id
  unsigned subtable;      // HelpSubTable id
  unsigned generalPanel;  // panel for general (extended) help
};

struct HelpTable {
  unsigned id;
  std::vector<HelpTableEntry> entries;
};

struct HelpSubTableEntry {
  unsigned control;  // control or menu item with the focus
  unsigned panel;
};

struct HelpSubTable {
  unsigned id;
  std::vector<HelpSubTableEntry> entries;  // in script order

  // The panel for `control`, or 0 when the subtable has no entry for it.
  unsigned PanelFor(unsigned control) const {
    for (const HelpSubTableEntry& e : entries)
      if (e.control == control) return e.panel;
    return 0;
  }
};

// ---- images ----------------------------------------------------------------

// One image: either decoded pixels (from a pixel grid in the script) or the
// bytes of an image file as the script named it (decode them with the file's
// format, e.g. QImage::fromData).
struct ImageForm {
  int width = 0, height = 0;   // pixels (0 for file data whose size the script did not state)
  int colors = 0;              // colour depth the form is meant for (16, 256); 0 = any
  std::vector<uint32_t> argb;  // width*height pixels, rows top to bottom, 0xAARRGGBB
  std::string format;          // file data: "png", "bmp", "xpm", ... (from the file name)
  std::vector<uint8_t> fileData;
};

struct IconResource {
  unsigned id;
  std::vector<ImageForm> forms;  // the device forms in script order
};

struct BitmapResource {
  unsigned id;
  ImageForm image;
};

// ---- the module ------------------------------------------------------------

struct ResourceModuleInfo {
  char letter;              // language letter, upper case ("E")
  std::string language;     // language name shown in the language list ("English")
  std::string helpName;     // help library file name ("vrnhlpgb.html"); empty = none
  std::string description;  // module description
};

// Opens the resource module at `path` (dlopen) and reads its resources.
// nullptr when the file cannot be loaded or holds no valid resources.
const ResourceModule* OpenResourceModule(const char* path);
// Reads resources that are linked into the calling program or library (the
// data block that `vrn_target_embed_resources` adds). nullptr when invalid.
const ResourceModule* OpenResourceModuleFromData(const unsigned char* data);
// Frees the module and everything loaded from it; nullptr is ignored. If it is
// the current module, the current module becomes nullptr.
void CloseResourceModule(const ResourceModule* m);

// nullptr for a nullptr module.
const ResourceModuleInfo* ResModuleInfo(const ResourceModule* m);

// Strings: copies string `id` into `buffer` of `size` bytes, cut to fit and
// always terminated (nothing is written when size is 0); a missing id gives "".
// Returns the number of bytes copied, without the terminator. A cut never
// splits a UTF-8 character.
size_t LoadResString(const ResourceModule* m, unsigned id, char* buffer, size_t size);
std::string ResString(const ResourceModule* m, unsigned id);  // "" when missing
bool HasResString(const ResourceModule* m, unsigned id);

// nullptr = not found.
const MenuTemplate* LoadMenuTemplate(const ResourceModule* m, unsigned id);
const AccelTable* LoadAccelTable(const ResourceModule* m, unsigned id);
const DialogTemplate* LoadDialogTemplate(const ResourceModule* m, unsigned id);
const HelpTable* LoadHelpTable(const ResourceModule* m, unsigned id);
const HelpSubTable* LoadHelpSubTable(const ResourceModule* m, unsigned id);
const IconResource* LoadIcon(const ResourceModule* m, unsigned id);
const BitmapResource* LoadBitmap(const ResourceModule* m, unsigned id);

// The module that the server uses now (set at start-up and on a language
// change). nullptr until set. Reading and setting are thread-safe.
const ResourceModule* CurrentResources();
void SetCurrentResources(const ResourceModule* m);

#endif
