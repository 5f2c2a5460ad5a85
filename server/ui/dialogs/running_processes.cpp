#include "running_processes.h"

#include <QListWidget>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "message_box.h"
#include "pidfd.h"
#include "process_lines.h"
#include "settings.h"
#include "tone.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

namespace {

ProcessSnapshotHook snapshotHook;
ProcessKillHook killHook;

bool Snapshot(std::vector<ProcessInfo>* out) {
  if (snapshotHook) return snapshotHook(out);
  return TakeProcessSnapshot(out);
}

// The refresh period of the timer: "REFRESH RATE" seconds, at least one (a
// damaged profile may hold 0) and no more than a timer can count.
int RefreshPeriodMs(uint32_t seconds) {
  const uint64_t ms = static_cast<uint64_t>(std::max<uint32_t>(seconds, 1)) * 1000u;
  return static_cast<int>(std::min<uint64_t>(ms, INT_MAX));
}

// The dialog's state; a child of the dialog, so it goes with it.
class RunningProcesses : public QObject {
 public:
  RunningProcesses(VrnDialog* dialog, DialogOwner* frame)
      : QObject(dialog), dialog_(dialog), frame_(frame) {
    list_ = dialog->ControlAs<QListWidget>(IDC_RP_LIST);
    count_ = dialog->ControlAs<QLabel>(IDC_RP_COUNT);
  }

  void Open() {
    frame_->EnableMenuItem(IDM_RUNNING_PROCESSES, false);
    if (count_) count_->clear();
    PostRefill();
    dialog_->setFocus();
    countFormat_ = UiString(IDS_PROCESS_COUNT);
    const auto s = CurrentSettings();
    if (s->manualRefresh == 0) {
      timer_ = new QTimer(this);
      connect(timer_, &QTimer::timeout, this, [this] { Refill(true); });
      timer_->start(RefreshPeriodMs(s->refreshRate));
      // Without a timer the list is refreshed by Refresh and Kill alone.
      if (!timer_->isActive()) Alarm(ALARM_WARNING);
    }
    dialog_->onCommand = [this](unsigned command) { Command(command); };
  }

 private:
  void Command(unsigned command) {
    switch (command) {
      case IDC_RP_REFRESH:
        if (list_) list_->clear();
        PostRefill();
        break;
      case IDC_RP_KILL: Kill(); break;
      case 2: Close(); break;
      default: break;
    }
  }

  // WM_USER: the list is built once the dialog is shown (and after the list
  // was emptied), never inside the command that asked for it.
  void PostRefill() {
    QPointer<RunningProcesses> self(this);
    QMetaObject::invokeMethod(this, [self] {
      if (self) self->Refill(false);
    }, Qt::QueuedConnection);
  }

  // BuildProcessList: the number of processes, 0 when the snapshot failed.
  int BuildProcessList() {
    std::vector<ProcessInfo> processes;
    if (!Snapshot(&processes)) {
      Alarm(ALARM_ERROR);
      return 0;
    }
    if (!list_) return static_cast<int>(processes.size());
    SortProcessesById(&processes);
    const std::vector<std::string> lines = ProcessListLines(processes);
    shown_ = std::move(processes);
    QStringList items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) items << QString::fromStdString(line);
    list_->addItems(items);
    if (list_->count() > 0) list_->setCurrentRow(0);
    return static_cast<int>(lines.size());
  }

  void Refill(bool fromTimer) {
    if (closed_) return;
    int keep = -1;
    if (fromTimer && list_) {
      if (!list_->selectedItems().isEmpty()) keep = list_->currentRow();
      list_->clear();
    }
    const int count = BuildProcessList();
    if (count == 0) {
      Close();
      return;
    }
    if (count_) count_->setText(QString::fromStdString(FormatText(countFormat_, {std::to_string(count)})));
    if (keep >= 0 && list_ && keep < list_->count()) list_->setCurrentRow(keep);
  }

  void Kill() {
    const QListWidgetItem* item = list_ ? list_->currentItem() : nullptr;
    if (!item || !item->isSelected()) return;
    pid_t pid = 0;
    std::string name;
    if (!ParseProcessLine(item->text().toStdString(), &pid, &name)) return;
    // The process as the snapshot showed it: its start time tells it from a
    // later process that got the same pid.
    const int row = list_->row(item);
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    ProcessInfo shown = shown_[static_cast<std::size_t>(row)];
    if (shown.pid != static_cast<uint32_t>(pid)) return;
    const std::string question =
        FormatText(UiString(IDS_KILL_PROCESS_QUESTION), {name, std::to_string(pid)});
    // The box runs an event loop of its own, in which the timer goes on and a
    // failed snapshot may close the dialog (and delete this).
    const QPointer<RunningProcesses> self(this);
    if (ShowMessageBox(dialog_, question, UiString(IDS_KILL_PROCESS_TITLE),
                       MB_YESNO | MB_ICONQUESTION | MB_DESTRUCTIVE) != MBID_YES)
      return;
    if (killHook) killHook(&shown);
    const SignalOutcome outcome =
        SignalSameProcess(static_cast<pid_t>(shown.pid), shown.startTime,
                          shown.nameKnown ? shown.name.c_str() : nullptr, SIGKILL);
    if (!self || closed_) return;
    if (outcome == SIGNAL_GONE || outcome == SIGNAL_NOT_SAME) {
      // Not the process the user saw: nothing is killed, and the list shows
      // what runs now.
      Alarm(ALARM_WARNING);
      if (list_) list_->clear();
      PostRefill();
      return;
    }
    // A process that cannot be killed says nothing: the next list shows it.
    QTimer::singleShot(KILL_SETTLE_MS, this, [this] {
      if (closed_) return;
      if (list_) list_->clear();
      PostRefill();
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    frame_->EnableMenuItem(IDM_RUNNING_PROCESSES, true);
    if (timer_) timer_->stop();
    dialog_->Dismiss();
  }

  VrnDialog* dialog_;
  DialogOwner* frame_;
  QListWidget* list_ = nullptr;
  QLabel* count_ = nullptr;
  QTimer* timer_ = nullptr;
  std::vector<ProcessInfo> shown_;  // the processes of the list's lines, in order
  std::string countFormat_;
  bool closed_ = false;
};

}  // namespace

void SetProcessSnapshotHook(ProcessSnapshotHook hook) { snapshotHook = std::move(hook); }
void SetProcessKillHook(ProcessKillHook hook) { killHook = std::move(hook); }

VrnDialog* ShowRunningProcesses(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_RUNNING_PROCESSES, frame->Frame());
  if (!dialog) return nullptr;
  auto* state = new RunningProcesses(dialog, frame);
  state->Open();
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}
