// The Exit dialog (template 11700): asks before the server ends and can store
// the main window's position under "WIN SIZE".
#ifndef VRN_UI_EXIT_DIALOG_H
#define VRN_UI_EXIT_DIALOG_H

class DialogOwner;
class VrnDialog;

// Opens the dialog modeless above `frame` and disables menu item 11208 while
// it is open. nullptr when the template cannot be loaded.
VrnDialog* ShowExitDialog(DialogOwner* frame);

#endif  // VRN_UI_EXIT_DIALOG_H
