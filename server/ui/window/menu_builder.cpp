#include "menu_builder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "mnemonic_text.h"

namespace {

void AddItems(QMenu* menu, const std::vector<UiMenuItem>& items, const CommandSink& sink,
              QHash<unsigned, QAction*>* out) {
  for (const UiMenuItem& item : items) {
    switch (item.kind) {
      case UiMenuItem::Separator: menu->addSeparator(); break;
      case UiMenuItem::Submenu: {
        QMenu* sub = menu->addMenu(MnemonicText(item.text));
        out->insert(item.id, sub->menuAction());
        AddItems(sub, item.children, sink, out);
        break;
      }
      case UiMenuItem::Item: {
        // QMenu shows the text after a tab right-aligned, as the key's name;
        // the key itself works through the accelerator table.
        QAction* action = menu->addAction(MnemonicText(item.text));
        action->setCheckable(item.checkable);
        const unsigned id = item.id;
        QObject::connect(action, &QAction::triggered, menu, [sink, id, action] {
          // A checkable item changes its mark only by its command.
          if (action->isCheckable()) action->setChecked(!action->isChecked());
          sink(id);
        });
        out->insert(id, action);
        break;
      }
    }
  }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, unsigned id, const CommandSink& sink,
                  QHash<unsigned, QAction*>* items) {
  std::vector<UiMenuItem> layout;
  if (!LoadMenuLayout(id, &layout)) return;
  for (const UiMenuItem& top : layout) {
    if (top.kind == UiMenuItem::Submenu) {
      QMenu* menu = bar->addMenu(MnemonicText(top.text));
      items->insert(top.id, menu->menuAction());
      AddItems(menu, top.children, sink, items);
    } else if (top.kind == UiMenuItem::Item) {
      QAction* action = bar->addAction(MnemonicText(top.text));
      const unsigned command = top.id;
      QObject::connect(action, &QAction::triggered, bar, [sink, command] { sink(command); });
      items->insert(top.id, action);
    }
  }
}

QList<QShortcut*> BuildAccelerators(QWidget* window, unsigned id, const CommandSink& sink) {
  QList<QShortcut*> keys;
  std::vector<UiAccel> table;
  if (!LoadAccelLayout(id, &table)) return keys;
  for (const UiAccel& accel : table) {
    auto* key = new QShortcut(accel.key, window);
    key->setContext(Qt::WindowShortcut);
    key->setAutoRepeat(false);
    const unsigned command = accel.command;
    QObject::connect(key, &QShortcut::activated, window, [sink, command] { sink(command); });
    keys.append(key);
  }
  return keys;
}
