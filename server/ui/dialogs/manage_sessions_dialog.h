// The Manage Sessions dialog (template 11733): the child sessions the server
// started and that have not ended, "title (PID : pid)" in the order of
// starting. Select brings a session to the front where the window system
// allows it; Kill, offered only while the session's program has not
// registered, ends the session's process group at once. Each line remembers
// its session id, so a command acts on the session the user sees, or on
// nothing when it has ended. The core's refreshes (UM_REFRESH_SESSIONS)
// refill the list and select its first line.
#ifndef VRN_UI_MANAGE_SESSIONS_DIALOG_H
#define VRN_UI_MANAGE_SESSIONS_DIALOG_H

class DialogOwner;
class VrnDialog;

// Opens the dialog modeless above `frame` and disables menu item 11222;
// Cancel enables it again and clears the frame's open flag and handle.
// nullptr when the template cannot be loaded.
VrnDialog* ShowManageSessionsDialog(DialogOwner* frame);

#endif  // VRN_UI_MANAGE_SESSIONS_DIALOG_H
