// The Forwarding dialog (12100, Options > Forwarding...): the section
// [VARNEL FORWARD] of the profile, shown and changed. Modeless, owned by the
// main frame; its menu item is disabled while it is open. OK checks the
// values: one that cannot be used is named in a message box and the dialog
// stays open with the focus on its field; otherwise the settings are put in
// force at once and written to the profile (a profile that cannot be written
// is said). Cancel changes nothing. The line above the buttons says how
// forwarding goes when the dialog opens.
#ifndef VRN_UI_DIALOGS_FORWARD_DIALOG_H
#define VRN_UI_DIALOGS_FORWARD_DIALOG_H

#include <QString>

#include "forwarder.h"

class DialogOwner;
class VrnDialog;

// Command 11250: the dialog, nullptr when it cannot be loaded.
VrnDialog* ShowForwardDialog(DialogOwner* frame);

// How forwarding goes, in the current module's words: the window's status
// line (only while waiting for the relay or off by a setting; "" otherwise)
// and, with `always`, the dialog's line for every state.
QString ForwardStatusText(const ForwardStatus& status, bool always);

#endif  // VRN_UI_DIALOGS_FORWARD_DIALOG_H
