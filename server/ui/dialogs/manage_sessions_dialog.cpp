#include "manage_sessions_dialog.h"

#include <QListWidget>
#include <QSignalBlocker>

#include <string>
#include <vector>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "dialog_registry.h"
#include "dialog_state.h"
#include "session.h"
#include "session_window.h"
#include "ui_events.h"
#include "utf8_cut.h"
#include "vrn_resource_ids.h"

namespace {

constexpr std::size_t LIST_LINE_MAX = 255;

QString ListLine(const SessionCopy& s) {
  std::string line = s.title + " (PID : " + std::to_string(static_cast<int>(s.pid)) + ")";
  line.resize(Utf8CutLength(line.c_str(), line.size(), LIST_LINE_MAX));
  return QString::fromStdString(line);
}

class ManageSessionsDialog : public QObject {
 public:
  ManageSessionsDialog(VrnDialog* dialog, DialogOwner* frame) : QObject(dialog), dialog_(dialog), frame_(frame) {
    list_ = dialog->ControlAs<QListWidget>(IDC_MS_LIST);
    select_ = dialog->Control(IDC_MS_SELECT);
    kill_ = dialog->Control(IDC_MS_KILL);
  }

  bool Complete() const { return list_ && select_ && kill_; }

  void Open() {
    frame_->EnableMenuItem(IDM_MANAGE_SESSIONS, false);
    Fill();
    Update();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0) Update();
    });
    dialog_->onCommand = [this](unsigned command) { Command(command); };
    dialog_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && IsWindowMessage(event, UM_REFRESH_SESSIONS)) {
      Fill();
      Update();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // FillSessionList.
  void Fill() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    ids_.clear();
    for (const SessionCopy& s : CopySessions()) {
      ids_.push_back(s.sessionId);
      list_->addItem(ListLine(s));
    }
    if (!ids_.empty()) list_->setCurrentRow(0);
  }

  bool Selected(SessionCopy* session) const {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(ids_.size())) return false;
    return CopySession(ids_[static_cast<std::size_t>(row)], session);
  }

  // UpdateSessionButtons; a session that ended is treated as none (its
  // refresh is on the way).
  void Update() {
    SessionCopy session;
    const bool have = Selected(&session);
    select_->setEnabled(have);
    kill_->setEnabled(have && session.unregistered);
  }

  void Command(unsigned command) {
    SessionCopy session;
    switch (command) {
      case IDC_MS_SELECT:
        // Nothing is said when the session has just ended.
        if (Selected(&session) && SessionSelect(session.sessionId) == 0) RaiseSessionWindows(session.pid);
        break;
      case IDC_MS_KILL:
        // At once, without a question; the line goes when the end is reported.
        // A program that registered meanwhile is killed from Processes & Threads.
        if (Selected(&session) && session.unregistered) SessionStop(session.sessionId);
        else Update();
        break;
      case 2:
        frame_->EnableMenuItem(IDM_MANAGE_SESSIONS, true);
        frame_->DialogClosed(IDM_MANAGE_SESSIONS, dialog_);
        dialog_->Dismiss();
        break;
      default: break;
    }
  }

  VrnDialog* const dialog_;
  DialogOwner* const frame_;
  std::vector<uint32_t> ids_;  // the session of each list line
  QListWidget* list_ = nullptr;
  QWidget* select_ = nullptr;
  QWidget* kill_ = nullptr;
};

}  // namespace

VrnDialog* ShowManageSessionsDialog(DialogOwner* frame) {
  return ShowDialogState<ManageSessionsDialog>(IDD_MANAGE_SESSIONS, frame);
}
