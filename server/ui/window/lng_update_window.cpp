#include "lng_update_window.h"

#include "main_window.h"
#include "window_icon.h"

void LngUpdateWindow(LanguageLibrary* /*library*/, MainWindow* frame, unsigned id) {
  if (!frame) return;
  frame->LoadMenuAndKeys(id);
  const QIcon icon = ModuleIcon(id);
  if (!icon.isNull()) frame->setWindowIcon(icon);
}
