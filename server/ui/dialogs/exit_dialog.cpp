#include "exit_dialog.h"

#include <QCheckBox>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "dispatcher.h"
#include "help.h"
#include "settings.h"
#include "vrn_resource_ids.h"
#include "window_geometry.h"

VrnDialog* ShowExitDialog(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_EXIT, frame->Frame());
  if (!dialog) return nullptr;
  if (auto* save = dialog->ControlAs<QCheckBox>(IDC_EXIT_SAVE_WINDOW_SIZE)) save->setChecked(true);
  frame->EnableMenuItem(IDM_EXIT, false);
  dialog->onHelp = [] { ShowHelpPanel(IDD_EXIT); };
  dialog->onCommand = [dialog, frame](unsigned command) {
    if (command == 1) {
      const auto* save = dialog->ControlAs<QCheckBox>(IDC_EXIT_SAVE_WINDOW_SIZE);
      // When the profile cannot be opened nothing is written; the server still stops.
      if (save && save->isChecked()) SaveWindowPos(FrameWindowPos(frame->Frame()));
      SendStopServer();
    } else if (command != 2) {
      return;  // other commands are ignored
    }
    frame->EnableMenuItem(IDM_EXIT, true);
    dialog->Dismiss();
  };
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}
