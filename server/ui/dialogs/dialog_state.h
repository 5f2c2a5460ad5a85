// How a dialog with state of its own is opened: the state is a QObject child
// of the dialog (so it is deleted with it) that finds its controls in the
// loaded template, wires them and makes the dialog's opening changes.
#ifndef VRN_UI_DIALOG_STATE_H
#define VRN_UI_DIALOG_STATE_H

#include "dialog_loader.h"
#include "dialog_owner.h"

// Loads template `templateId` above `frame`, builds `State(dialog, frame)`
// and, when State::Complete() says that the template has every control it
// needs, calls State::Open() and shows the dialog modeless. nullptr, with
// nothing left behind, when the template is missing or incomplete (a
// resource module that lacks a control cannot be used).
template <class State>
VrnDialog* ShowDialogState(unsigned templateId, DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(templateId, frame->Frame());
  if (!dialog) return nullptr;
  auto* state = new State(dialog, frame);
  if (!state->Complete()) {
    delete dialog;
    return nullptr;
  }
  state->Open();
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

#endif  // VRN_UI_DIALOG_STATE_H
