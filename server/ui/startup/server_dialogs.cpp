#include "server_dialogs.h"

#include "dialog_loader.h"
#include "language_change.h"
#include "main_window.h"
#include "manage_sessions_dialog.h"
#include "processes_dialog.h"
#include "running_processes.h"
#include "settings_notebook.h"
#include "start_sessions_dialog.h"
#include "vrn_resource_ids.h"

void RegisterServerDialogs(MainWindow* frame) {
  frame->SetDialogOpener(IDM_DEFAULT_SETTINGS,
                         [](MainWindow* owner) -> QWidget* { return ShowSettingsNotebook(owner); });
  frame->SetDialogOpener(IDM_PROCESSES_THREADS,
                         [](MainWindow* owner) -> QWidget* { return ShowProcessesDialog(owner); });
  frame->SetDialogOpener(IDM_START_SESSIONS,
                         [](MainWindow* owner) -> QWidget* { return ShowStartSessionsDialog(owner); });
  frame->SetDialogOpener(IDM_MANAGE_SESSIONS,
                         [](MainWindow* owner) -> QWidget* { return ShowManageSessionsDialog(owner); });
  frame->SetDialogOpener(IDM_RUNNING_PROCESSES,
                         [](MainWindow* owner) -> QWidget* { return ShowRunningProcesses(owner); });
  frame->changeLanguage = ChangeLanguage;
}
