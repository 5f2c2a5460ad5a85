// Where the server's modeless dialogs are wired to the main window's
// commands: each dialog registers its opener with MainWindow::SetDialogOpener
// (and, for Processes & Threads and Manage Sessions, its refresh receiver).
#ifndef VRN_UI_SERVER_DIALOGS_H
#define VRN_UI_SERVER_DIALOGS_H

class MainWindow;

// Called once at start-up, right after the main window exists.
void RegisterServerDialogs(MainWindow* frame);

#endif  // VRN_UI_SERVER_DIALOGS_H
