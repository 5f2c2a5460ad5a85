#include "processes_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <string>
#include <vector>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "dialog_registry.h"
#include "dialog_state.h"
#include "file_dialog.h"
#include "message_box.h"
#include "registration.h"
#include "settings.h"
#include "tone.h"
#include "ui_events.h"
#include "ui_strings.h"
#include "utf8_cut.h"
#include "vrn_resource_ids.h"

namespace {

// A list line holds at most this many bytes; longer ones are cut.
constexpr std::size_t LIST_LINE_MAX = 127;
// Room for the file name that the file dialog gives: what the entry's
// traceFileName and the File field hold (a longer name is refused with a
// message box).
constexpr std::size_t CHOSEN_NAME_SIZE = REGISTRY_TEXT_SIZE;
constexpr int FILE_FIELD_MAX = 256;
// How much wider than its template the dialog is (dialog units).
constexpr int WIDER_UNITS = 100;

QString ListLine(const EntryCopy& e) {
  std::string line = e.name + " (PID : " + std::to_string(static_cast<int>(e.key.pid));
  if (e.key.table == EntryTable::Threads) line += ", TID : " + std::to_string(static_cast<int>(e.key.tid));
  line += ")";
  line.resize(Utf8CutLength(line.c_str(), line.size(), LIST_LINE_MAX));
  return QString::fromStdString(line);
}

// The dialog's state; a child of the dialog, so it goes with it.
class ProcessesDialog : public QObject {
 public:
  ProcessesDialog(VrnDialog* dialog, DialogOwner* frame) : QObject(dialog), dialog_(dialog), frame_(frame) {
    list_ = dialog->ControlAs<QListWidget>(IDC_PT_LIST);
    traceOn_ = dialog->ControlAs<QCheckBox>(IDC_PT_TRACE_ON);
    monitor_ = dialog->ControlAs<QCheckBox>(IDC_PT_MONITOR);
    append_ = dialog->ControlAs<QCheckBox>(IDC_PT_APPEND);
    file_ = dialog->ControlAs<QLineEdit>(IDC_PT_FILE);
    threads_ = dialog->ControlAs<QRadioButton>(IDC_PT_THREADS);
    processes_ = dialog->ControlAs<QRadioButton>(IDC_PT_PROCESSES);
    open_ = dialog->Control(IDC_PT_OPEN);
    close_ = dialog->Control(IDC_PT_CLOSE);
    choose_ = dialog->Control(IDC_PT_CHOOSE);
    kill_ = dialog->Control(IDC_PT_KILL);
  }

  bool Complete() const {
    return list_ && traceOn_ && monitor_ && append_ && file_ && threads_ && processes_ && open_ &&
           close_ && choose_ && kill_;
  }

  void Open() {
    if (CurrentSettings()->fileMode == 0) {
      table_ = EntryTable::Threads;
      threads_->setChecked(true);
    } else {
      // No thread entries exist by process.
      table_ = EntryTable::Processes;
      processes_->setChecked(true);
      threads_->setEnabled(false);
    }
    file_->setMaxLength(FILE_FIELD_MAX);
    // Room for a long thread name and a path; a longer line scrolls.
    dialog_->Widen(WIDER_UNITS, {IDC_PT_LIST, IDC_PT_TRACE_GROUP, IDC_PT_FILE},
                   {IDC_PT_TRACE_ON, IDC_PT_MONITOR, IDC_PT_LIST_GROUP, IDC_PT_THREADS,
                    IDC_PT_PROCESSES, IDC_PT_CHOOSE, IDC_PT_HELP});
    // The trace group's buttons spread over its new width.
    for (const auto& [id, share] : {std::pair<unsigned, int>{IDC_PT_OPEN, 3}, {IDC_PT_CLOSE, 3 * 2}}) {
      if (QWidget* w = dialog_->Control(id))
        w->move(w->x() + dialog_->UnitsToPixelsX(WIDER_UNITS * share / 9), w->y());
    }
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame_->EnableMenuItem(IDM_PROCESSES_THREADS, false);
    Fill();
    Update();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0) Update();
    });
    Switch(traceOn_, EntrySwitch::TraceOn);
    Switch(monitor_, EntrySwitch::Monitor);
    Switch(append_, EntrySwitch::Append);
    connect(threads_, &QRadioButton::clicked, this, [this] { ShowTable(EntryTable::Threads); });
    connect(processes_, &QRadioButton::clicked, this, [this] { ShowTable(EntryTable::Processes); });
    dialog_->onCommand = [this](unsigned command) { Command(command); };
    dialog_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && IsWindowMessage(event, UM_REFRESH_THREADS)) {
      Fill();
      Update();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Switch(QCheckBox* box, EntrySwitch which) {
    connect(box, &QCheckBox::clicked, this, [this, which](bool on) {
      EntryKey key;
      if (Selected(&key)) SetEntrySwitch(key, which, on);
    });
  }

  void ShowTable(EntryTable table) {
    table_ = table;
    Fill();
    Update();
  }

  // FillEntryList: the lines of the table, the first one selected.
  void Fill() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    keys_.clear();
    for (const EntryCopy& e : CopyEntries(table_)) {
      keys_.push_back(e.key);
      list_->addItem(ListLine(e));
    }
    if (!keys_.empty()) list_->setCurrentRow(0);
  }

  // The entry of the selected line, as it was when the list was filled.
  bool Selected(EntryKey* key) const {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(keys_.size())) return false;
    *key = keys_[static_cast<std::size_t>(row)];
    return true;
  }

  // UpdateEntryControls.
  void Update() {
    kill_->setEnabled(table_ == EntryTable::Processes);
    EntryKey key;
    EntryCopy entry;
    if (!Selected(&key) || !CopyEntry(key, &entry)) {
      // An empty table, or an entry that left (its refresh is on the way).
      if (keys_.empty()) list_->clear();
      file_->clear();
      for (QWidget* w : std::initializer_list<QWidget*>{file_, traceOn_, append_, monitor_, choose_, open_, close_, kill_})
        w->setEnabled(false);
      return;
    }
    file_->setText(QString::fromStdString(entry.traceFileName));
    file_->setCursorPosition(0);
    traceOn_->setChecked(entry.traceOn);
    append_->setChecked(entry.append);
    monitor_->setChecked(entry.monitor);
    close_->setEnabled(entry.fileOpen);
    choose_->setEnabled(!entry.fileOpen);
    open_->setEnabled(!entry.fileOpen && !entry.traceFileName.empty());
    for (QWidget* w : std::initializer_list<QWidget*>{traceOn_, append_, monitor_, file_}) w->setEnabled(true);
  }

  void Command(unsigned command) {
    EntryKey key;
    switch (command) {
      case IDC_PT_OPEN:
        if (!Selected(&key)) return;
        OpenFile(key);
        break;
      case IDC_PT_CLOSE:
        if (!Selected(&key)) return;
        CloseEntryTraceFileByKey(key);
        Update();
        break;
      case IDC_PT_CHOOSE:
        if (Selected(&key)) Choose(key);
        break;
      case IDC_PT_KILL:
        if (table_ == EntryTable::Processes && Selected(&key)) Kill(key);
        break;
      case 2: Close(); break;
      default: break;
    }
  }

  // The sharing question runs an event loop, in which a refresh may refill
  // the list (or the server may end and take the dialog with it).
  void OpenFile(const EntryKey& key) {
    const QPointer<ProcessesDialog> self(this);
    OpenEntryTraceFileByKey(key);
    if (self) Update();
  }

  void Choose(const EntryKey& key) {
    EntryCopy entry;
    if (!CopyEntry(key, &entry)) return;
    const std::string title = FormatText(UiString(IDS_CHOOSE_TRACE_FILE_FOR), {entry.name});
    char name[CHOSEN_NAME_SIZE] = "";
    const QPointer<ProcessesDialog> self(this);
    const int result = FileDlgForField(dialog_, title.c_str(), "*.TRC", 0, name, sizeof name);
    if (!self) return;
    if (result == FILEDLG_EXISTS || result == FILEDLG_NEW) {
      file_->setText(QString::fromUtf8(name));
      ChooseEntryTraceFile(key, name);
    }
    Update();
  }

  void Kill(const EntryKey& key) {
    EntryCopy entry;
    if (!CopyEntry(key, &entry)) return;
    const std::string question =
        FormatText(UiString(IDS_KILL_PROCESS_QUESTION), {entry.name, std::to_string(static_cast<int>(key.pid))});
    const QPointer<ProcessesDialog> self(this);
    if (ShowMessageBox(dialog_, question, UiString(IDS_KILL_PROCESS_TITLE),
                       MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE | MB_DESTRUCTIVE) != MBID_YES)
      return;
    // A process that left while the question was up is not killed, nor one
    // that is no longer the process that registered (it ended, and its pid
    // may be another's by now): that one is told with the warning sound.
    const KillResult result = KillRegisteredProcess(ServerOutput(), key.pid, *CurrentSettings());
    if (result == KillResult::NOT_REGISTERED) return;
    if (result == KillResult::NOT_THE_SAME) Alarm(ALARM_WARNING);
    if (!self) return;
    Fill();
    Update();
  }

  void Close() {
    frame_->EnableMenuItem(IDM_PROCESSES_THREADS, true);
    frame_->DialogClosed(IDM_PROCESSES_THREADS, dialog_);
    dialog_->Dismiss();
  }

  VrnDialog* const dialog_;
  DialogOwner* const frame_;
  EntryTable table_ = EntryTable::Threads;
  std::vector<EntryKey> keys_;  // the entry of each list line
  QListWidget* list_ = nullptr;
  QCheckBox* traceOn_ = nullptr;
  QCheckBox* monitor_ = nullptr;
  QCheckBox* append_ = nullptr;
  QLineEdit* file_ = nullptr;
  QRadioButton* threads_ = nullptr;
  QRadioButton* processes_ = nullptr;
  QWidget* open_ = nullptr;
  QWidget* close_ = nullptr;
  QWidget* choose_ = nullptr;
  QWidget* kill_ = nullptr;
};

}  // namespace

VrnDialog* ShowProcessesDialog(DialogOwner* frame) {
  return ShowDialogState<ProcessesDialog>(IDD_PROCESSES_THREADS, frame);
}
