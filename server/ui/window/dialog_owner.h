// What the server's dialogs may ask of the main window that owns them. The
// dialogs include this header, never main_window.h, so that the window can
// open them without an include running back; MainWindow implements it.
// Window thread only.
#ifndef VRN_UI_DIALOG_OWNER_H
#define VRN_UI_DIALOG_OWNER_H

#include "view_options.h"

class QWidget;

class DialogOwner {
 public:
  // The frame window: the owner of the dialogs and the receiver of the window
  // messages they post (ui_events.h). Lives as long as the owner.
  virtual QWidget* Frame() = 0;
  // Enables or disables menu item `id` and with it its key (nothing happens
  // when the menu has no such item).
  virtual void EnableMenuItem(unsigned id, bool enable) = 0;
  // The dialog that command `command` opened is closing: from now on the
  // core's refreshes no longer reach it.
  virtual void DialogClosed(unsigned command, const QWidget* dialog) = 0;

  // The trace view's find, filter and highlight options, as the profile gave
  // them or as they were last put in force.
  virtual const ViewOptions& CurrentViewOptions() const = 0;
  // Puts the filter (with the number of lines kept, when `options` sets it)
  // / the highlight rules of `options` in force and keeps them. False when
  // one of their patterns is not a valid regular expression (`*bad` as
  // CompileFilter / CompileHighlight say); nothing changes then.
  virtual bool ApplyFilter(const ViewOptions& options, int* bad) = 0;
  virtual bool ApplyHighlight(const ViewOptions& options, int* bad) = 0;

 protected:
  // Never deleted through this interface.
  ~DialogOwner() = default;
};

#endif  // VRN_UI_DIALOG_OWNER_H
