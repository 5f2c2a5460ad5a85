// The icon of the current resource module by number.
#ifndef VRN_UI_WINDOW_ICON_H
#define VRN_UI_WINDOW_ICON_H

#include <QIcon>

// Icon `id` with every form the module has; a null icon when it has none.
QIcon ModuleIcon(unsigned id);

#endif  // VRN_UI_WINDOW_ICON_H
