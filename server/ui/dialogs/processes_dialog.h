// The Processes & Threads dialog (template 11719): the registered threads or
// processes, and per entry its switches ("Trace On", "Append", "Monitor"),
// its trace file (Open, Close, Choose...) and, in the process list, Kill.
//
// The dialog keeps no registry index: each list line remembers its entry's
// identity, and every command and check box acts on that entry through
// dialog_registry.h, which looks it up again and does nothing when it is
// gone. RegistryMutex is never held by this code across a message box or a
// file dialog. The core's refreshes (UM_REFRESH_THREADS) refill the list and
// select its first line.
#ifndef VRN_UI_PROCESSES_DIALOG_H
#define VRN_UI_PROCESSES_DIALOG_H

class DialogOwner;
class VrnDialog;

// Opens the dialog modeless above `frame` and disables menu item 11220 while
// it is open; Cancel enables it again and clears the frame's open flag and
// handle. nullptr when the template cannot be loaded.
VrnDialog* ShowProcessesDialog(DialogOwner* frame);

#endif  // VRN_UI_PROCESSES_DIALOG_H
