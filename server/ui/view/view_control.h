// The controls that the view's own panes make (the find bar, the timeline)
// carry their resource number as the dialogs' controls do, so that help on
// the focus control finds their panel.
#ifndef VRN_UI_VIEW_CONTROL_H
#define VRN_UI_VIEW_CONTROL_H

#include <QString>
#include <QVariant>

// Names `w` as control `id` (object name "c<id>", property "vrnId") and returns it.
template <class W>
W* ViewControl(W* w, unsigned id) {
  w->setProperty("vrnId", id);  // the help request reads it
  w->setObjectName(QStringLiteral("c%1").arg(id));
  return w;
}

#endif  // VRN_UI_VIEW_CONTROL_H
