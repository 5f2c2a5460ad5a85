// The server's main window: the trace view in its client area, the menu and
// keys of the resource module, the title that shows the global tracing state
// (which the core owns: global_trace.h), and the application messages that
// the server's threads post to it.
// Everything here runs on the window thread. The dialogs reach the window
// through the DialogOwner part alone (dialog_owner.h).
#ifndef VRN_UI_MAIN_WINDOW_H
#define VRN_UI_MAIN_WINDOW_H

#include <QHash>
#include <QMainWindow>

#include <atomic>
#include <functional>
#include <string>

#include "dialog_owner.h"
#include "printing.h"
#include "view_options.h"

class FindBar;
class QAction;
class QLabel;
class QShortcut;
class QSplitter;
class TimelinePane;
class TraceView;

class MainWindow : public QMainWindow, public DialogOwner {
 public:
  // Creates the window and its view; posts 11129 to itself.
  MainWindow();
  ~MainWindow() override;

  TraceView* View() const { return view_; }
  FindBar* Finder() const { return findBar_; }
  TimelinePane* Timeline() const { return timeline_; }

  // DialogOwner.
  QWidget* Frame() override { return this; }
  void EnableMenuItem(unsigned id, bool enable) override;
  void DialogClosed(unsigned command, const QWidget* dialog) override;
  const ViewOptions& CurrentViewOptions() const override { return viewOptions_; }
  bool ApplyFilter(const ViewOptions& options, int* bad) override;
  bool ApplyHighlight(const ViewOptions& options, int* bad) override;
  // The status line's text ("" while no filter is set).
  QString FilterStatus() const;
  // The status line's counts of what the server dropped ("" while it has
  // dropped nothing), and their tip that names the files lines were lost from.
  QString DropStatus() const;
  QString DropStatusDetails() const;
  // The status line's word on forwarding: while it waits for the relay, with
  // the lines queued, or while a setting keeps it off ("" otherwise). Read
  // again every second.
  QString ForwardStatusLine() const;
  void UpdateForwardStatus();

  // WM_COMMAND: a menu or accelerator command.
  void Command(unsigned id);

  // The menu item `id` (nullptr when the menu has none).
  QAction* MenuItem(unsigned id) const;
  bool IsMenuItemChecked(unsigned id) const;
  bool IsMenuItemEnabled(unsigned id) const;

  // Puts menu `id` and accelerator table `id` of the current resource module
  // on the window (replacing what was there).
  void LoadMenuAndKeys(unsigned id);
  // Sets the title by the global tracing state with the current module's texts.
  void UpdateTitle();
  // The global trace file's name: the one it is open under, else the "TRACE
  // NAME" setting (the title, edit and print of the global file).
  std::string GlobalTraceName() const;
  // The check mark of item 11202 and the title, by the global tracing state
  // that the core holds now.
  void ShowGlobalTrace();
  // Applies the "FONT STRING" setting to the view; false when it cannot be used.
  bool ApplyViewFont();

  PrinterHandle Printer() const { return printer_.load(); }
  void SetPrinter(PrinterHandle p) { printer_.store(p); }

  // The window messages (the queue reader's posts arrive as events).
  void HandleMessage(unsigned message, unsigned long p1, unsigned long p2, const std::string& text);

  // Dialogs of other parts of the server register how they are opened (an
  // empty opener takes the command's away). The opener returns the dialog,
  // nullptr when it could not be loaded; a command without an opener fails
  // the same way (an alarm for some, nothing shown for the others).
  using DialogOpener = std::function<QWidget*(MainWindow* owner)>;
  void SetDialogOpener(unsigned command, DialogOpener opener);
  // The Processes & Threads and Manage Sessions dialogs while they are open:
  // the core's refreshes reach them as a VrnEvent UM_REFRESH_THREADS or
  // UM_REFRESH_SESSIONS (sent, on the window thread), which the dialog handles
  // in customEvent. A dialog clears its open flag when it closes
  // (DialogClosed).
  std::atomic<bool> processesDialogOpen{false};
  std::atomic<bool> sessionsDialogOpen{false};
  QWidget* processesDialog = nullptr;
  QWidget* sessionsDialog = nullptr;
  QWidget* startSessionsDialog = nullptr;
  // 11128: set by the settings notebook (the language change lives there).
  std::function<void(unsigned index)> changeLanguage;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void SaveView();
  void PrintView();
  bool EnsurePrinter();
  void PrintTraceFileCommand(bool chooseFile);
  void EditFile(const char* name);
  void EditChosenTraceFile();
  void OpenTerminal();
  void OpenExitDialog();
  void OpenRegisteredDialog(unsigned command);
  void About();
  void LoadViewOptionsFromProfile();
  void SaveViewOptionsToProfile();
  void OpenViewDialog(unsigned command);
  void ShowTimeline(bool show);
  void UpdateFilterStatus();
  void UpdateDropStatus();
  void ShowStatusLine();
  void OpenForwardDialog();

  TraceView* view_ = nullptr;
  FindBar* findBar_ = nullptr;
  TimelinePane* timeline_ = nullptr;
  QLabel* filterStatus_ = nullptr;
  QLabel* dropStatus_ = nullptr;
  QLabel* forwardStatus_ = nullptr;
  ViewOptions viewOptions_;
  std::atomic<PrinterHandle> printer_{nullptr};
  QHash<unsigned, QAction*> items_;
  QList<QShortcut*> keys_;
  QHash<unsigned, DialogOpener> openers_;
};

// The main window, nullptr before it exists and after it is gone.
MainWindow* MainFrame();

#endif  // VRN_UI_MAIN_WINDOW_H
