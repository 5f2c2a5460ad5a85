// The Start Sessions dialog (template 11702): a program, its parameters and
// a session name; Start runs the program in a child session of the server
// (StartSession with related 1), which the Manage Sessions dialog lists until
// it ends.
#ifndef VRN_UI_START_SESSIONS_DIALOG_H
#define VRN_UI_START_SESSIONS_DIALOG_H

class DialogOwner;
class VrnDialog;

// Opens the dialog modeless above `frame` and disables menu item 11221. A
// successful start enables the item again (so a second dialog may be opened
// beside this one) and refreshes an open Manage Sessions dialog; the fields
// keep their text. nullptr when the template cannot be loaded.
VrnDialog* ShowStartSessionsDialog(DialogOwner* frame);

#endif  // VRN_UI_START_SESSIONS_DIALOG_H
