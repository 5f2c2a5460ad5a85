#include "server_dialogs.h"

#include "dialog_loader.h"
#include "language_change.h"
#include "main_window.h"
#include "running_processes.h"
#include "settings_notebook.h"
#include "vrn_resource_ids.h"

void RegisterServerDialogs(MainWindow* frame) {
  // Processes & Threads (11220), Start sessions (11221) and Manage sessions
  // (11222) register here as their dialogs are built.
  frame->SetDialogOpener(IDM_DEFAULT_SETTINGS,
                         [](MainWindow* owner) -> QWidget* { return ShowSettingsNotebook(owner); });
  frame->SetDialogOpener(IDM_RUNNING_PROCESSES,
                         [](MainWindow* owner) -> QWidget* { return ShowRunningProcesses(owner); });
  frame->changeLanguage = ChangeLanguage;
}
