#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drop_counts.h"
#include "drop_status.h"
#include "editor.h"
#include "exit_dialog.h"
#include "file_dialog.h"
#include "files.h"
#include "find_bar.h"
#include "font_string.h"
#include "forward_dialog.h"
#include "global_trace.h"
#include "headless.h"
#include "help.h"
#include "line_history.h"
#include "menu_builder.h"
#include "message_box.h"
#include "print_trace.h"
#include "product_info.h"
#include "settings.h"
#include "timeline_pane.h"
#include "tone.h"
#include "trace_files.h"
#include "trace_view.h"
#include "ui_events.h"
#include "vrn_resource_ids.h"
#include "ui_strings.h"
#include "view_dialogs.h"
#include "view_rules.h"
#include "window_geometry.h"

namespace {

MainWindow* mainFrame = nullptr;

}  // namespace

MainWindow* MainFrame() { return mainFrame; }

namespace {

// A refresh goes to the dialog as the same message; one that reaches a
// closed dialog is dropped.
void ForwardRefresh(bool open, QWidget* dialog, unsigned message) {
  if (!open || dialog == nullptr) return;
  VrnEvent refresh(message, 0);
  QCoreApplication::sendEvent(dialog, &refresh);
}

}  // namespace

MainWindow::MainWindow() {
  mainFrame = this;
  setObjectName(QStringLiteral("VRN_TOP_WIN"));
  // The view fills the client area; the timeline, while it is open, sits
  // above it, the find bar, while it is open, under it, and the status line
  // shows while a filter is set or once the server has dropped anything. The
  // counts of drops stay out of sight while they are all 0: then the window
  // looks as it always did, and a line that appears says at once that
  // something was lost, without a dialog to open.
  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* panes = new QSplitter(Qt::Vertical, client);
  panes->setChildrenCollapsible(false);
  view_ = new TraceView(panes, &ServerHistory());
  timeline_ = new TimelinePane(view_, panes);
  panes->addWidget(timeline_);
  panes->addWidget(view_);
  panes->setStretchFactor(0, 2);
  panes->setStretchFactor(1, 3);
  findBar_ = new FindBar(view_, client);
  column->addWidget(panes, 1);
  column->addWidget(findBar_);
  setCentralWidget(client);
  // The filter's counts and the drops each have a line of their own in the
  // status bar, so that neither cuts the other off.
  auto* statusLines = new QWidget(this);
  auto* rows = new QVBoxLayout(statusLines);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  filterStatus_ = new QLabel(statusLines);
  filterStatus_->hide();
  dropStatus_ = new QLabel(statusLines);
  dropStatus_->setObjectName(QStringLiteral("VRN_DROP_STATUS"));
  dropStatus_->setProperty("vrnId", IDC_DROP_STATUS);
  // Cut when the window is narrow rather than widen it; the tip has it all.
  dropStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  dropStatus_->hide();
  forwardStatus_ = new QLabel(statusLines);
  forwardStatus_->setObjectName(QStringLiteral("VRN_FORWARD_STATUS"));
  forwardStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  forwardStatus_->hide();
  rows->addWidget(filterStatus_);
  rows->addWidget(dropStatus_);
  rows->addWidget(forwardStatus_);
  statusBar()->addWidget(statusLines, 1);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->hide();
  view_->onFilterCounts = [this] { UpdateFilterStatus(); };
  // The forwarder's state is read, not posted: the line it shows changes
  // with the lines queued, and a second is soon enough for that.
  auto* forwardTimer = new QTimer(this);
  connect(forwardTimer, &QTimer::timeout, this, [this] { UpdateForwardStatus(); });
  forwardTimer->start(1000);
  LoadViewOptionsFromProfile();
  // WM_HELP: F1 asks for help on the control with the focus; the timeline
  // pane has help of its own.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] {
    const QWidget* focus = QApplication::focusWidget();
    ShowHelpPanel(focus && timeline_->isAncestorOf(focus) ? IDD_TIMELINE : ID_MAIN_WINDOW);
  });
  QCoreApplication::postEvent(this, new VrnEvent(UM_APPLY_FONT, 0));
}

MainWindow::~MainWindow() {
  if (mainFrame == this) mainFrame = nullptr;
}

void MainWindow::customEvent(QEvent* event) {
  if (event->type() != VrnEvent::EventType()) return QMainWindow::customEvent(event);
  const auto* e = static_cast<const VrnEvent*>(event);
  HandleMessage(e->message, e->param1, e->param2, e->text);
}

void MainWindow::HandleMessage(unsigned message, unsigned long p1, unsigned long p2,
                               const std::string& text) {
  switch (message) {
    case UM_REFRESH_THREADS:
      ForwardRefresh(processesDialogOpen.load(), processesDialog, message);
      break;
    case UM_REFRESH_SESSIONS:
      ForwardRefresh(sessionsDialogOpen.load(), sessionsDialog, message);
      break;
    case UM_SESSION_ENDED: {
      const std::string body =
          FormatText(UiString(IDS_SESSION_TERMINATED), {text, std::to_string(p2)});
      ShowMessageBox(this, body, UiString(IDS_MESSAGE_TITLE), MB_OK | MB_WARNING | MB_MOVEABLE);
      break;
    }
    case UM_OVERFLOW_NOTICE:
      ShowMessageBox(this, UiString(static_cast<unsigned>(p1)), UiString(IDS_OVERFLOW_ERROR_TITLE),
                     MB_OK | MB_ERROR | MB_MOVEABLE);
      break;
    case UM_CHANGE_LANGUAGE:
      if (changeLanguage) changeLanguage(static_cast<unsigned>(p1));
      break;
    case UM_APPLY_FONT:
      if (!ApplyViewFont()) Alarm(ALARM_ERROR);
      break;
    case UM_GLOBAL_TRACE_CHANGED: ShowGlobalTrace(); break;
    case UM_DROP_COUNTS: UpdateDropStatus(); break;
    case WM_QUIT_MSG: QCoreApplication::exit(0); break;
    default: break;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close button asks first, like Exit.
  event->ignore();
  // At most one Exit dialog: while it is open its menu item is disabled.
  if (MenuItem(IDM_EXIT) && !IsMenuItemEnabled(IDM_EXIT)) return;
  Command(IDM_EXIT);
}

QAction* MainWindow::MenuItem(unsigned id) const { return items_.value(id, nullptr); }

void MainWindow::EnableMenuItem(unsigned id, bool enable) {
  if (QAction* a = MenuItem(id)) a->setEnabled(enable);
}

void MainWindow::DialogClosed(unsigned command, const QWidget* dialog) {
  switch (command) {
    case IDM_PROCESSES_THREADS:
      processesDialogOpen.store(false);
      if (processesDialog == dialog) processesDialog = nullptr;
      break;
    case IDM_MANAGE_SESSIONS:
      sessionsDialogOpen.store(false);
      if (sessionsDialog == dialog) sessionsDialog = nullptr;
      break;
    case IDM_START_SESSIONS:
      if (startSessionsDialog == dialog) startSessionsDialog = nullptr;
      break;
    default: break;
  }
}

bool MainWindow::IsMenuItemChecked(unsigned id) const {
  const QAction* a = MenuItem(id);
  return a && a->isChecked();
}

bool MainWindow::IsMenuItemEnabled(unsigned id) const {
  const QAction* a = MenuItem(id);
  return a && a->isEnabled();
}

void MainWindow::LoadMenuAndKeys(unsigned id) {
  // Keep the enabled and checked states across a rebuild.
  QHash<unsigned, std::pair<bool, bool>> states;
  for (auto it = items_.begin(); it != items_.end(); ++it)
    states.insert(it.key(), {it.value()->isEnabled(), it.value()->isChecked()});
  qDeleteAll(keys_);
  keys_.clear();
  items_.clear();
  QMenuBar* bar = new QMenuBar(this);
  BuildMenuBar(bar, id, [this](unsigned command) { Command(command); }, &items_);
  setMenuBar(bar);  // deletes the old bar
  if (QAction* a = MenuItem(IDM_GLOBAL_TRACE_ONOFF)) a->setCheckable(true);
  if (QAction* a = MenuItem(IDM_TIMELINE)) {
    a->setCheckable(true);
    a->setChecked(timeline_->isVisibleTo(this));
  }
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (QAction* a = MenuItem(it.key())) {
      a->setEnabled(it.value().first);
      if (a->isCheckable()) a->setChecked(it.value().second);
    }
  }
  keys_ = BuildAccelerators(this, id, [this](unsigned command) {
    // A disabled menu item disables its key too.
    const QAction* a = MenuItem(command);
    if (a && !a->isEnabled()) return;
    Command(command);
  });
  // The view's own texts come from the same module.
  findBar_->LoadTexts();
  timeline_->LoadTexts();
  UpdateFilterStatus();
  UpdateDropStatus();
}

// The open global trace file goes by the name it was opened with, whatever
// "TRACE NAME" has become since; the setting names the file of its next open.
std::string MainWindow::GlobalTraceName() const {
  const std::string open = GlobalTraceFileName(ServerOutput());
  return open.empty() ? std::string(CurrentSettings()->traceName) : open;
}

void MainWindow::UpdateTitle() {
  const std::string name = FileJustFileName(GlobalTraceName().c_str());
  const GlobalTraceState global = GetGlobalTrace(ServerOutput());
  std::string title;
  if (global.globalTraceOn)
    title = FormatText(UiString(IDS_MAIN_TITLE_TRACING_ON), {name});
  else if (global.globalTraceFile != 0)
    title = FormatText(UiString(IDS_MAIN_TITLE_TRACING_OFF), {name});
  else
    title = UiString(IDS_MAIN_TITLE);
  setWindowTitle(QString::fromStdString(title));
}

bool MainWindow::ApplyViewFont() {
  const auto s = CurrentSettings();
  QFont font;
  if (!ParseFontString(s->fontString, &font)) return false;
  view_->setFont(font);
  return true;
}

void MainWindow::SetDialogOpener(unsigned command, DialogOpener opener) {
  if (opener) openers_.insert(command, std::move(opener));
  else openers_.remove(command);
}

void MainWindow::Command(unsigned id) {
  switch (id) {
    case IDM_GLOBAL_TRACE_ONOFF:
      ::SwitchGlobalTrace(ServerOutput());
      ShowGlobalTrace();
      break;
    case IDM_GLOBAL_TRACE_CLOSE:
      ::CloseGlobalTrace(ServerOutput());
      ShowGlobalTrace();
      break;
    case IDM_VIEW_CLEAR: view_->ClearView(); break;
    case IDM_VIEW_SAVE: SaveView(); break;
    case IDM_VIEW_PRINT:
      if (EnsurePrinter()) PrintView();
      break;
    case IDM_CHOOSE_PRINTER: SetPrinter(PrtSelectPrinter(nullptr, this)); break;
    case IDM_EXIT: OpenExitDialog(); break;
    case IDM_EDIT_HEADER: EditFile(CurrentSettings()->header); break;
    case IDM_EDIT_FOOTER: EditFile(CurrentSettings()->footer); break;
    case IDM_EDIT_TRACE_FILE: EditChosenTraceFile(); break;
    case IDM_PRINT_TRACE_FILE: PrintTraceFileCommand(true); break;
    case IDM_EDIT_GLOBAL_TRACE_FILE: EditFile(GlobalTraceName().c_str()); break;
    case IDM_PRINT_GLOBAL_TRACE_FILE: PrintTraceFileCommand(false); break;
    case IDM_SAVE_OPTIONS:
      SaveCurrentSettings();
      SaveViewOptionsToProfile();
      break;
    case IDM_DEFAULT_SETTINGS:
    case IDM_PROCESSES_THREADS:
    case IDM_START_SESSIONS:
    case IDM_MANAGE_SESSIONS:
    case IDM_RUNNING_PROCESSES: OpenRegisteredDialog(id); break;
    case IDM_OS2_WINDOW: OpenTerminal(); break;
    case IDM_HELP_INDEX: ShowHelpIndex(); break;
    case IDM_HELP_GENERAL: ShowHelpPanel(ID_MAIN_WINDOW); break;
    case IDM_HELP_FOR_HELP: ShowHelpForHelp(); break;
    case IDM_ABOUT: About(); break;
    case IDM_VIEW_FOLLOW: view_->Follow(); break;
    case IDM_FIND: findBar_->Open(); break;
    case IDM_FIND_NEXT: findBar_->Find(true); break;
    case IDM_FIND_PREVIOUS: findBar_->Find(false); break;
    case IDM_VIEW_FILTER:
    case IDM_VIEW_HIGHLIGHT: OpenViewDialog(id); break;
    case IDM_TIMELINE: ShowTimeline(!timeline_->isVisibleTo(this)); break;
    case IDM_FORWARD: OpenForwardDialog(); break;
    default: break;
  }
}

void MainWindow::ShowGlobalTrace() {
  if (QAction* a = MenuItem(IDM_GLOBAL_TRACE_ONOFF)) a->setChecked(GetGlobalTrace(ServerOutput()).globalTraceOn);
  UpdateTitle();
}

void MainWindow::SaveView() {
  char name[128] = "";
  const int result =
      FileDlg(this, UiString(IDS_SAVE_VIEW_TITLE).c_str(), 0, "*.TRC", 0, name, sizeof name);
  if (result == FILEDLG_EXISTS) {
    const std::string question = FormatText(UiString(IDS_OVERWRITE_QUESTION), {name});
    if (ShowMessageBox(this, question, UiString(IDS_MESSAGE_TITLE),
                       MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE | MB_DESTRUCTIVE) != MBID_YES)
      return;
  } else if (result != FILEDLG_NEW) {
    return;
  }
  view_->Drain();
  const FileHandle file = FileRewrite(name);
  if (!file) {
    Alarm(ALARM_ERROR);
    return;
  }
  view_->VisitShownLines([&](const QString& text) {
    return FileWriteLn(file, text.toUtf8().left(2047).constData()) == FILE_OK;
  });
  FileClose(file);
}

bool MainWindow::EnsurePrinter() {
  if (!Printer()) SetPrinter(PrtSelectPrinter(nullptr, this));
  if (!Printer()) {
    Alarm(ALARM_WARNING);
    return false;
  }
  return true;
}

void MainWindow::PrintView() {
  PrintJob* job = nullptr;
  if ((PrtOpenPrintJob(Printer(), "Varnel/2 Dump", &job) & 0xFFFF) != 0) return;
  view_->Drain();
  if (PrtWriteLn(job, "Varnel/2 Dump") == 0) {
    view_->VisitShownLines([&](const QString& text) {
      return PrtWriteLn(job, text.toUtf8().left(2047).constData()) == 0;
    });
  }
  PrtClosePrintJob(job);
}

void MainWindow::PrintTraceFileCommand(bool chooseFile) {
  if (!EnsurePrinter()) return;
  std::string file;
  if (chooseFile) {
    char name[128] = "";
    if (FileDlg(this, UiString(IDS_PRINT_TRACE_FILE_TITLE).c_str(), 0, "*.TRC", 1, name, sizeof name) !=
        FILEDLG_EXISTS)
      return;
    file = name;
  } else {
    file = GlobalTraceName();
  }
  PrintTraceFile(Printer(), file);
}

void MainWindow::EditFile(const char* name) {
  const auto s = CurrentSettings();
  const EditorStart started = StartEditor(s->editor, s->invocation, name);
  if (!started.started && !started.tableFull)
    ShowMessageBox(this, EditorFailureText(name, started), "Varnel/2 - Editor", MB_OK | MB_WARNING);
}

// F11 tells, as the editors do, when nothing could be started.
void MainWindow::OpenTerminal() {
  const EditorStart started = StartTerminalWindow();
  if (!started.started)
    ShowMessageBox(this, TerminalFailureText(started), "Varnel/2 - Terminal", MB_OK | MB_WARNING);
}

void MainWindow::EditChosenTraceFile() {
  char name[128] = "";
  if (FileDlg(this, UiString(IDS_VIEW_TRACE_FILE_TITLE).c_str(), 0, "*.TRC", 1, name, sizeof name) ==
      FILEDLG_EXISTS)
    EditFile(name);
}


void MainWindow::OpenExitDialog() {
  if (!ShowExitDialog(this)) {
    Alarm(ALARM_ERROR);
    QCoreApplication::postEvent(this, new VrnEvent(WM_QUIT_MSG, 0));
  }
}

void MainWindow::OpenRegisteredDialog(unsigned command) {
  // A command without an opener fails as a dialog that cannot be loaded.
  const auto it = openers_.constFind(command);
  QWidget* dialog = it == openers_.constEnd() ? nullptr : it.value()(this);
  switch (command) {
    case IDM_PROCESSES_THREADS:
      processesDialog = dialog;
      if (dialog) processesDialogOpen.store(true);
      break;
    case IDM_MANAGE_SESSIONS:
      sessionsDialog = dialog;
      if (dialog) sessionsDialogOpen.store(true);
      break;
    case IDM_START_SESSIONS: startSessionsDialog = dialog; break;
    case IDM_DEFAULT_SETTINGS:
      if (!dialog) Alarm(ALARM_ERROR);
      break;
    case IDM_RUNNING_PROCESSES:
      if (!dialog) Alarm(ALARM_WARNING);
      break;
    default: break;
  }
}

void MainWindow::About() {
  if (!ShowProductInfo(this, "Varnel/2", CurrentSettings()->version)) Alarm(ALARM_ERROR);
}

void MainWindow::LoadViewOptionsFromProfile() {
  LoadViewOptions(CurrentSettings()->profilePath, &viewOptions_);
  view_->SetKeptLines(viewOptions_.ViewLines());
  timeline_->SetGapMs(viewOptions_.TimelineGapMs());
  findBar_->SetOptions(viewOptions_.find);
  // A pattern spoilt by hand in the profile leaves its part unset; the
  // dialog still shows it, so that it can be mended.
  int bad = 0;
  ViewFilter filter;
  if (CompileFilter(viewOptions_, &filter, &bad)) view_->SetFilter(filter);
  HighlightRules rules;
  if (CompileHighlight(viewOptions_, &rules, &bad)) view_->SetHighlight(rules);
}

void MainWindow::SaveViewOptionsToProfile() {
  viewOptions_.find = findBar_->Options();
  SaveViewOptions(CurrentSettings()->profilePath, viewOptions_);
}

bool MainWindow::ApplyFilter(const ViewOptions& options, int* bad) {
  ViewFilter filter;
  if (!CompileFilter(options, &filter, bad)) return false;
  viewOptions_.include = options.include;
  viewOptions_.exclude = options.exclude;
  // The bound first, so that the filter is judged over what stays kept.
  if (options.viewLines != 0 && options.viewLines != viewOptions_.viewLines) {
    viewOptions_.viewLines = options.viewLines;
    view_->SetKeptLines(options.viewLines);
  }
  view_->SetFilter(filter);
  return true;
}

void MainWindow::ShowTimeline(bool show) {
  timeline_->setVisible(show);
  if (QAction* a = MenuItem(IDM_TIMELINE)) a->setChecked(show);
}

bool MainWindow::ApplyHighlight(const ViewOptions& options, int* bad) {
  HighlightRules rules;
  if (!CompileHighlight(options, &rules, bad)) return false;
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) viewOptions_.highlight[i] = options.highlight[i];
  view_->SetHighlight(rules);
  return true;
}

void MainWindow::OpenViewDialog(unsigned command) {
  const VrnDialog* dialog =
      command == IDM_VIEW_FILTER ? ShowFilterDialog(this) : ShowHighlightDialog(this);
  if (!dialog) Alarm(ALARM_ERROR);
}

QString MainWindow::FilterStatus() const {
  return view_->FilterActive() ? filterStatus_->text() : QString();
}

void MainWindow::UpdateFilterStatus() {
  if (!view_->FilterActive()) {
    filterStatus_->hide();
    ShowStatusLine();
    return;
  }
  const QString text = QString::fromStdString(FormatText(
      UiString(IDS_FILTER_STATUS), {std::to_string(view_->FilterHidden()), std::to_string(view_->FilterReceived())}));
  if (text != filterStatus_->text()) filterStatus_->setText(text);
  filterStatus_->show();
  ShowStatusLine();
}

QString MainWindow::DropStatus() const {
  return dropStatus_->isHidden() ? QString() : dropStatus_->text();
}

QString MainWindow::DropStatusDetails() const {
  return dropStatus_->isHidden() ? QString() : dropStatus_->toolTip();
}

void MainWindow::UpdateDropStatus() {
  const QString text = DropStatusText(ReadDropCounts());
  if (text.isEmpty()) {
    dropStatus_->hide();
  } else {
    const QString files = DropStatusTip(LostTraceLines());
    dropStatus_->setText(text);
    dropStatus_->setToolTip(files.isEmpty() ? text : text + QLatin1Char('\n') + files);
    dropStatus_->show();
  }
  ShowStatusLine();
}

void MainWindow::ShowStatusLine() {
  statusBar()->setVisible(!filterStatus_->isHidden() || !dropStatus_->isHidden() ||
                          !forwardStatus_->isHidden());
}

QString MainWindow::ForwardStatusLine() const {
  return forwardStatus_->isHidden() ? QString() : forwardStatus_->text();
}

void MainWindow::UpdateForwardStatus() {
  const QString text = ForwardStatusText(GetForwardStatus(), false);
  if (text == ForwardStatusLine()) return;
  forwardStatus_->setText(text);
  forwardStatus_->setVisible(!text.isEmpty());
  ShowStatusLine();
}

void MainWindow::OpenForwardDialog() {
  if (!ShowForwardDialog(this)) Alarm(ALARM_ERROR);
}
