#include "server_dialogs.h"

#include "main_window.h"

void RegisterServerDialogs(MainWindow* frame) {
  // Default settings (11217), Processes & Threads (11220), Start sessions
  // (11221), Manage sessions (11222) and Running processes (11225) register
  // here as their dialogs are built, e.g.
  //   frame->SetDialogOpener(IDM_RUNNING_PROCESSES, OpenRunningProcesses);
  (void)frame;
}
