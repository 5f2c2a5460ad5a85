// The window side of the LANGUAGE interface.
#ifndef VRN_UI_LNG_UPDATE_WINDOW_H
#define VRN_UI_LNG_UPDATE_WINDOW_H

#include "language.h"

class MainWindow;

// Puts the current language's menu `id`, its keys and its icon on `frame`.
// The old menu is replaced, so callers fetch menu items anew.
void LngUpdateWindow(LanguageLibrary* library, MainWindow* frame, unsigned id);

#endif  // VRN_UI_LNG_UPDATE_WINDOW_H
