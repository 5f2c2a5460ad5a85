// The main window's menu and keys, built from menu and accelerator table
// templates of the current resource module.
#ifndef VRN_UI_MENU_BUILDER_H
#define VRN_UI_MENU_BUILDER_H

#include <QHash>
#include <QKeySequence>
#include <QList>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QShortcut;
class QWidget;

struct UiMenuItem {
  enum Kind { Item, Submenu, Separator } kind = Item;
  unsigned id = 0;
  std::string text;  // "~" marks the mnemonic, "\t" comes before the key name
  bool checkable = false;
  std::vector<UiMenuItem> children;
};

struct UiAccel {
  QKeySequence key;
  unsigned command = 0;
};

// Menu and accelerator table `id` of the current module in the builder's form.
bool LoadMenuLayout(unsigned id, std::vector<UiMenuItem>* out);
bool LoadAccelLayout(unsigned id, std::vector<UiAccel>* out);

using CommandSink = std::function<void(unsigned command)>;

// Fills `bar` with menu `id`; each item sends its command to `sink`. The
// items are recorded in `items` by identifier (submenu headers too).
void BuildMenuBar(QMenuBar* bar, unsigned id, const CommandSink& sink,
                  QHash<unsigned, QAction*>* items);

// Keys of accelerator table `id`, active anywhere in `window`.
QList<QShortcut*> BuildAccelerators(QWidget* window, unsigned id, const CommandSink& sink);

#endif  // VRN_UI_MENU_BUILDER_H
