#include "start_sessions_dialog.h"

#include <QLineEdit>
#include <QPointer>

#include <string>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "dialog_registry.h"
#include "dialog_state.h"
#include "file_dialog.h"
#include "message_box.h"
#include "registration.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr int FIELD_MAX = 256;
// Room for the file name that the file dialog gives: what the Program field
// holds (a longer name is refused with a message box).
constexpr std::size_t CHOSEN_NAME_SIZE = FIELD_MAX + 1;
// How much wider than its template the dialog is (dialog units).
constexpr int WIDER_UNITS = 120;

class StartSessionsDialog : public QObject {
 public:
  StartSessionsDialog(VrnDialog* dialog, DialogOwner* frame) : QObject(dialog), dialog_(dialog), frame_(frame) {
    program_ = dialog->ControlAs<QLineEdit>(IDC_START_PROGRAM);
    parameters_ = dialog->ControlAs<QLineEdit>(IDC_START_PARAMETERS);
    name_ = dialog->ControlAs<QLineEdit>(IDC_START_SESSION_NAME);
  }

  bool Complete() const { return program_ && parameters_ && name_; }

  void Open() {
    frame_->EnableMenuItem(IDM_START_SESSIONS, false);
    for (QLineEdit* field : {program_, parameters_, name_}) field->setMaxLength(FIELD_MAX);
    // Room for a path in the fields; Return starts the session.
    dialog_->Widen(WIDER_UNITS, {IDC_START_PROGRAM, IDC_START_PARAMETERS, IDC_START_SESSION_NAME},
                   {IDC_START_HELP});
    dialog_->SetDefaultButton(IDC_START_START);
    dialog_->onCommand = [this](unsigned command) { Command(command); };
  }

 private:
  void Command(unsigned command) {
    switch (command) {
      case IDC_START_CHOOSE: Choose(); break;
      case IDC_START_START: Start(); break;
      case 2:
        frame_->EnableMenuItem(IDM_START_SESSIONS, true);
        frame_->DialogClosed(IDM_START_SESSIONS, dialog_);
        dialog_->Dismiss();
        break;
      default: break;
    }
  }

  void Choose() {
    char name[CHOSEN_NAME_SIZE] = "";
    const QPointer<StartSessionsDialog> self(this);
    const int result = FileDlgForField(dialog_, UiString(IDS_CHOOSE_PROGRAM_TITLE).c_str(), FILEDLG_PROGRAMS, 1,
                                       name, sizeof name);
    if (self && result == FILEDLG_EXISTS) program_->setText(QString::fromUtf8(name));
  }

  void Start() {
    if (program_->text().isEmpty()) {
      program_->setFocus();
      return;
    }
    if (name_->text().isEmpty()) {
      name_->setFocus();
      return;
    }
    const std::string program = program_->text().toStdString();
    const std::string parameters = parameters_->text().toStdString();
    const std::string title = name_->text().toStdString();
    if (StartSession(ServerRegistry(), program.c_str(), parameters.c_str(), title.c_str(), 1)) {
      frame_->EnableMenuItem(IDM_START_SESSIONS, true);
      // Dropped by the window unless Manage Sessions is open.
      Window().postRefreshSessions(Window().context);
      return;
    }
    // With a full table the overflow notice has said it already.
    const QPointer<StartSessionsDialog> self(this);
    if (SessionCount() < MAX_SESSIONS)
      ShowMessageBox(dialog_, FormatText(UiString(IDS_START_PROGRAM_FAILED), {title}),
                     UiString(IDS_START_SESSION_TITLE), MB_OK | MB_WARNING | MB_MOVEABLE);
    if (self) program_->setFocus();
  }

  VrnDialog* const dialog_;
  DialogOwner* const frame_;
  QLineEdit* program_ = nullptr;
  QLineEdit* parameters_ = nullptr;
  QLineEdit* name_ = nullptr;
};

}  // namespace

VrnDialog* ShowStartSessionsDialog(DialogOwner* frame) {
  return ShowDialogState<StartSessionsDialog>(IDD_START_SESSIONS, frame);
}
