// The main window with the English resource module and real files: the title
// and check mark of global tracing (also after "TRACE NAME" changed), saving
// and printing the view, printing a trace file, the Exit dialog, the dialog
// loader's rules (placement, Return), help fallbacks, programs that cannot be
// started.
#include <QtTest>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <cstdlib>
#include <atomic>
#include <thread>
#include <fstream>
#include <sstream>

#include "dialog_loader.h"
#include "dialog_registry.h"
#include "exit_dialog.h"
#include "file_dialog.h"
#include "files.h"
#include "global_trace.h"
#include "help.h"
#include "language.h"
#include "lng_update_window.h"
#include "main_window.h"
#include "message_box.h"
#include "print_trace.h"
#include "product_info.h"
#include "printing.h"
#include "queue.h"
#include "registration.h"
#include "resource_module.h"
#include "settings.h"
#include "start_sessions_dialog.h"
#include "trace_view.h"
#include "ui_test_env.h"
#include "ui_events.h"
#include "window_iface.h"
#include "vrn_resource_ids.h"
#include "test_files.h"
#include "window_geometry.h"
#include "window_impl.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string Home() { return Env("VRN_SERV"); }

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

QString PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("<pdftotext failed>");
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Boxes shown, answered by `answer`.
struct Boxes {
  QStringList texts;
  int answer = MBID_OK;
};

QDialog* FindDialogTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
  return nullptr;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  MainWindow* window = nullptr;
  Boxes boxes;
  LanguageLibrary* library = nullptr;

  void AddLines(int count, const QString& prefix = QStringLiteral("line ")) {
    for (int i = 1; i <= count; ++i) window->View()->Enqueue((prefix + QString::number(i)).toStdString());
    window->View()->Drain();
  }
  QString Title() const { return window->windowTitle(); }

 private slots:
  void initTestCase() {
    mkdir(Home().c_str(), 0700);
    QVERIFY(FilesDllInit());
    library = LngDllInit("Vrn");
    QVERIFY(library);
    uint16_t index = 0;
    const ResourceModule* module = LngLoadUsingChar(library, 'E', &index);
    QVERIFY(module);
    SetCurrentResources(module);
    WriteFile(Home() + "header.hdr", "HEADER LINE\n");
    LoadServerSettings();
    SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
      boxes.texts << QString::fromStdString(text);
      return boxes.answer;
    });
    window = new MainWindow();
    window->LoadMenuAndKeys(ID_MAIN_WINDOW);
    InstallWindowInterface(window);
    window->resize(700, 400);
    window->UpdateTitle();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }

  void cleanupTestCase() {
    JoinPrintJobs();
    UninstallWindowInterface();
    delete window;
    SetFileDlgHook({});
    SetPrinterChoiceHook({});
    SetMessageBoxHook({});
    SetCurrentResources(nullptr);
    LngDllRelease(library);
  }

  void init() {
    boxes = Boxes();
    window->View()->ClearView();
  }

  void GlobalTraceTitleAndCheckMark() {
    const std::string traceFile = CurrentSettings()->traceName;
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
    window->Command(IDM_GLOBAL_TRACE_ONOFF);  // opens the file: on
    QCOMPARE(Title(), QStringLiteral("Varnel/2      Tracing On [ ..\\vrn_trc.trc]"));
    QVERIFY(window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    const FileHandle opened = GetGlobalTrace(ServerOutput()).globalTraceFile;
    QVERIFY(opened != 0);
    window->Command(IDM_GLOBAL_TRACE_ONOFF);  // off, the file stays open
    QCOMPARE(Title(), QStringLiteral("Varnel/2      Tracing Off [ ..\\vrn_trc.trc]"));
    QVERIFY(!window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QCOMPARE(GetGlobalTrace(ServerOutput()).globalTraceFile, opened);
    QVERIFY(!GetGlobalTrace(ServerOutput()).globalTraceOn);
    window->Command(IDM_GLOBAL_TRACE_ONOFF);  // on again with the same handle
    QCOMPARE(GetGlobalTrace(ServerOutput()).globalTraceFile, opened);
    QVERIFY(window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QCOMPARE(CountOf(ReadFile(traceFile), "HEADER LINE"), 1);
    window->Command(IDM_GLOBAL_TRACE_CLOSE);
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
    QVERIFY(!window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QCOMPARE(GetGlobalTrace(ServerOutput()).globalTraceFile, 0);
    QVERIFY(!GetGlobalTrace(ServerOutput()).globalTraceOn);
    // Shift-F5 with nothing open: only the title is set.
    window->setWindowTitle(QStringLiteral("something else"));
    window->Command(IDM_GLOBAL_TRACE_CLOSE);
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
  }

  // "TRACE NAME" changes while the file is open: the title, Edit and Print
  // go on naming the open file; the new name counts from the next open.
  void RenamedGlobalTraceFileKeepsItsTitle() {
    const ServerSettings saved = *CurrentSettings();
    const std::string opened = saved.traceName;
    window->Command(IDM_GLOBAL_TRACE_ONOFF);
    QCOMPARE(Title(), QStringLiteral("Varnel/2      Tracing On [ ..\\vrn_trc.trc]"));
    ServerSettings s = saved;
    std::snprintf(s.traceName, sizeof s.traceName, "%s", (Home() + "renamed.trc").c_str());
    // No editor anywhere: the box names the file the command was for.
    std::snprintf(s.editor, sizeof s.editor, "%s", "no-such-editor");
    ReplaceSettings(s);
    window->ShowGlobalTrace();
    QCOMPARE(Title(), QStringLiteral("Varnel/2      Tracing On [ ..\\vrn_trc.trc]"));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(Home() + "no-programs"));
    window->Command(IDM_EDIT_GLOBAL_TRACE_FILE);
    window->Command(IDM_GLOBAL_TRACE_CLOSE);
    window->Command(IDM_GLOBAL_TRACE_ONOFF);
    QCOMPARE(Title(), QStringLiteral("Varnel/2      Tracing On [ ..\\renamed.trc]"));
    window->Command(IDM_EDIT_GLOBAL_TRACE_FILE);
    qputenv("PATH", savedPath);
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts[0].startsWith(QString::fromStdString("No editor could be started for " + opened + ".")),
             qPrintable(boxes.texts[0]));
    QVERIFY2(boxes.texts[1].startsWith(QString::fromStdString("No editor could be started for " + Home() + "renamed.trc.")),
             qPrintable(boxes.texts[1]));
    window->Command(IDM_GLOBAL_TRACE_CLOSE);
    ReplaceSettings(saved);
  }

  // F11 without a display (or a terminal program) says so, as an editor
  // that cannot start does.
  void TerminalThatCannotStartSaysSo() {
    window->Command(IDM_OS2_WINDOW);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("No terminal window could be started.\n\nTried:\n")),
             qPrintable(boxes.texts[0]));
  }

  // A dialog opens centred over the main window wherever that is, also one
  // whose template places it from the screen's corner.
  void DialogsOpenCentredOverTheWindow() {
    window->move(180, 120);
    QTRY_COMPARE(window->pos(), QPoint(180, 120));
    for (unsigned id : {IDD_PROCESSES_THREADS, IDD_START_SESSIONS, IDD_RUNNING_PROCESSES, IDD_EXIT}) {
      VrnDialog* d = LoadDialog(id, window);
      QVERIFY(d);
      d->show();
      QVERIFY(QTest::qWaitForWindowExposed(d));
      const QPoint off = d->frameGeometry().center() - window->frameGeometry().center();
      QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1: %2,%3").arg(id).arg(off.x()).arg(off.y())));
      delete d;
    }
  }

  // Return presses the push button that has the focus; in a field it presses
  // the dialog's default button (Start, in Start Sessions).
  void ReturnPressesTheFocusedOrTheDefaultButton() {
    VrnDialog* d = ShowStartSessionsDialog(window);
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    auto* program = d->ControlAs<QLineEdit>(IDC_START_PROGRAM);
    program->setText(QStringLiteral("/bin/true"));
    d->ControlAs<QLineEdit>(IDC_START_SESSION_NAME)->setText(QStringLiteral("By Return"));
    const int before = SessionCount();
    program->setFocus();
    QTest::keyClick(program, Qt::Key_Return);
    QCOMPARE(SessionCount(), before + 1);
    QPointer<VrnDialog> alive(d);
    auto* cancel = d->ControlAs<QPushButton>(2);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(SessionCount(), before + 1);
    QVERIFY(window->IsMenuItemEnabled(IDM_START_SESSIONS));
    FreeRegistry(ServerOutput());
  }

  void GlobalTraceThatCannotBeOpened() {
    // A directory where the file should be: the open fails, even for root.
    ServerSettings s = *CurrentSettings();
    const std::string blocked = Home() + "blocked.trc";
    mkdir(blocked.c_str(), 0700);
    std::snprintf(s.traceName, sizeof s.traceName, "%s", blocked.c_str());
    const ServerSettings saved = *CurrentSettings();
    ReplaceSettings(s);
    window->setWindowTitle(QStringLiteral("Varnel/2"));
    window->Command(IDM_GLOBAL_TRACE_ONOFF);
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
    QVERIFY(!window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QVERIFY(!GetGlobalTrace(ServerOutput()).globalTraceOn);
    QVERIFY(boxes.texts.isEmpty());
    ReplaceSettings(saved);
  }

  // A client's request changes the state on the dispatcher's thread; the
  // window learns of it from the notice and shows it.
  void GlobalTraceChangedOnACoreThread() {
    std::thread([] { SetGlobalTrace(ServerOutput(), true); }).join();
    QTRY_COMPARE(Title(), QStringLiteral("Varnel/2      Tracing On [ ..\\vrn_trc.trc]"));
    QVERIFY(window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    std::thread([] { SetGlobalTrace(ServerOutput(), false); }).join();
    QTRY_COMPARE(Title(), QStringLiteral("Varnel/2      Tracing Off [ ..\\vrn_trc.trc]"));
    QVERIFY(!window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    std::thread([] { CloseGlobalTrace(ServerOutput()); }).join();
    QTRY_COMPARE(Title(), QStringLiteral("Varnel/2"));
  }

  void SaveView() {
    const std::string file = Home() + "view.trc";
    std::remove(file.c_str());
    std::string askedFilter;
    int askedMustExist = -1;
    SetFileDlgHook([&](const std::string&, const std::string& filter, int mustExist) {
      askedFilter = filter;
      askedMustExist = mustExist;
      return std::optional<std::string>(file);
    });
    // An empty view gives an empty file.
    window->Command(IDM_VIEW_SAVE);
    QCOMPARE(askedFilter, std::string("*.TRC"));
    QCOMPARE(askedMustExist, 0);
    QCOMPARE(ReadFile(file), std::string());
    QVERIFY(boxes.texts.isEmpty());  // a new file: no question
    AddLines(3);
    // No to the overwrite question leaves the file untouched.
    boxes.answer = MBID_NO;
    window->Command(IDM_VIEW_SAVE);
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts[0], QString::fromStdString("File " + file + " exists, overwrite (Y/N)"));
    QCOMPARE(ReadFile(file), std::string());
    boxes.answer = MBID_YES;
    window->Command(IDM_VIEW_SAVE);
    QCOMPARE(ReadFile(file), std::string("line 1\nline 2\nline 3\n"));
    // Cancelled: nothing happens.
    SetFileDlgHook([](const std::string&, const std::string&, int) { return std::nullopt; });
    boxes.texts.clear();
    window->Command(IDM_VIEW_SAVE);
    QVERIFY(boxes.texts.isEmpty());
    SetFileDlgHook({});
  }

  void PrintViewAndTraceFileToPdf() {
    const QString viewPdf = QString::fromStdString(Home() + "view.pdf");
    const QString filePdf = QString::fromStdString(Home() + "file.pdf");
    // No printer chosen: the warning sound, and nothing is printed.
    window->SetPrinter(nullptr);
    SetPrinterChoiceHook([] { return PrinterHandle(nullptr); });
    const std::string tones = Env("VRN_TONE_LOG");
    std::remove(tones.c_str());
    window->Command(IDM_VIEW_PRINT);
    QCOMPARE(ReadFile(tones), std::string("alarm warning\n"));
    // F6 first; later prints go there without asking again.
    SetPrinterChoiceHook([&] { return PdfPrinter(viewPdf.toStdString()); });
    window->Command(IDM_CHOOSE_PRINTER);
    SetPrinterChoiceHook([] {
      qFatal("asked for a printer again");
      return PrinterHandle(nullptr);
    });
    AddLines(3, QStringLiteral("view line "));
    window->Command(IDM_VIEW_PRINT);
    const QString viewText = PdfText(viewPdf);
    QVERIFY2(viewText.contains(QStringLiteral("Varnel/2 Dump")), qPrintable(viewText));
    QVERIFY2(viewText.contains(QStringLiteral("view line 3")), qPrintable(viewText));
    // A trace file prints on its own thread.
    const std::string trc = Home() + "printme.trc";
    WriteFile(trc, "first trace line\nsecond trace line\n");
    window->SetPrinter(PdfPrinter(filePdf.toStdString()));
    int askedMustExist = -1;
    SetFileDlgHook([&](const std::string&, const std::string&, int mustExist) {
      askedMustExist = mustExist;
      return std::optional<std::string>(trc);
    });
    window->Command(IDM_PRINT_TRACE_FILE);
    QCOMPARE(askedMustExist, 1);
    JoinPrintJobs();
    const QString fileText = PdfText(filePdf);
    QVERIFY2(fileText.contains(QStringLiteral("first trace line")), qPrintable(fileText));
    QVERIFY2(fileText.contains(QStringLiteral("second trace line")), qPrintable(fileText));
    // The global trace file prints without a file dialog.
    SetFileDlgHook([](const std::string&, const std::string&, int) {
      qFatal("no file dialog for the global trace file");
      return std::optional<std::string>();
    });
    const QString globalPdf = QString::fromStdString(Home() + "global.pdf");
    WriteFile(CurrentSettings()->traceName, "a line of the global trace file\n");
    window->SetPrinter(PdfPrinter(globalPdf.toStdString()));
    window->Command(IDM_PRINT_GLOBAL_TRACE_FILE);
    JoinPrintJobs();
    const QString globalText = PdfText(globalPdf);
    QVERIFY2(globalText.contains(QStringLiteral("a line of the global trace file")), qPrintable(globalText));
    SetFileDlgHook({});
    SetPrinterChoiceHook({});
  }

  void ExitDialog() {
    QueueServer queue;
    QCOMPARE(QueueCreate(VRN_QUEUE_NAME, &queue), int(QUEUE_OK));
    QVERIFY(window->IsMenuItemEnabled(IDM_EXIT));
    VrnDialog* dialog = ShowExitDialog(window);
    QVERIFY(dialog);
    QVERIFY(!window->IsMenuItemEnabled(IDM_EXIT));
    auto* save = dialog->ControlAs<QCheckBox>(IDC_EXIT_SAVE_WINDOW_SIZE);
    QVERIFY(save && save->isChecked());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    AddLines(12, QStringLiteral("Worker (4242:4243) [13.05.09.07] > step "));
    UiTestEnv::Screenshot(dialog, QStringLiteral("exit_dialog.png"));
    UiTestEnv::Screenshot(window, QStringLiteral("main_window.png"));
    // Continue closes it and nothing is sent.
    dialog->SendCommand(2);
    QVERIFY(window->IsMenuItemEnabled(IDM_EXIT));
    // The close box opens it, Exit with the box unchecked sends the stop
    // request and leaves "WIN SIZE" alone.
    const std::string profile = CurrentSettings()->profilePath;
    const std::string before = ReadFile(profile);
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
    QVERIFY(!close.isAccepted());
    dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<VrnDialog*>(w); d && d->isVisible() && d->TemplateId() == IDD_EXIT)
        dialog = d;
    QVERIFY(dialog);
    dialog->ControlAs<QCheckBox>(IDC_EXIT_SAVE_WINDOW_SIZE)->setChecked(false);
    dialog->SendCommand(1);
    QueueElement element;
    QCOMPARE(QueueRead(&queue, &element), int(QUEUE_OK));
    QCOMPARE(element.code, uint32_t(RQ_STOP_SERVER));
    QCOMPARE(element.length, std::size_t(0));
    QCOMPARE(ReadFile(profile), before);
    // Checked: the window's position lands in the profile.
    dialog = ShowExitDialog(window);
    dialog->SendCommand(1);
    QCOMPARE(QueueRead(&queue, &element), int(QUEUE_OK));
    QVERIFY(ReadFile(profile).find("WIN SIZE=#") != std::string::npos);
    QVERIFY(window->IsMenuItemEnabled(IDM_EXIT));
    QueueDestroy(&queue);
  }

  void DialogLoaderRules() {
    VrnDialog* page = LoadDialog(IDD_PAGE_TRACING, window);
    QVERIFY(page);
    // Two radio pairs on one page, each a group of its own.
    auto* byProcess = page->ControlAs<QRadioButton>(IDC_TRACING_BY_PROCESS);
    auto* byThread = page->ControlAs<QRadioButton>(IDC_TRACING_BY_THREAD);
    auto* all = page->ControlAs<QRadioButton>(IDC_TRACING_GLOBAL_ALL);
    QVERIFY(byProcess && byThread && all);
    QVERIFY(page->RadioGroup(IDC_TRACING_BY_PROCESS) == page->RadioGroup(IDC_TRACING_BY_THREAD));
    QVERIFY(page->RadioGroup(IDC_TRACING_BY_PROCESS) != page->RadioGroup(IDC_TRACING_GLOBAL_ALL));
    byProcess->click();
    all->click();
    QVERIFY(byProcess->isChecked() && all->isChecked());
    byThread->click();
    QVERIFY(!byProcess->isChecked() && all->isChecked());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    UiTestEnv::Screenshot(page, QStringLiteral("tracing_page.png"));
    // A group box is behind its siblings, not their parent.
    auto* frame = page->ControlAs<QGroupBox>(IDC_TRACING_GROUP);
    QVERIFY(frame);
    QCOMPARE(byProcess->parentWidget(), static_cast<QWidget*>(page));
    QCOMPARE(page->children().indexOf(frame) < page->children().indexOf(byProcess), true);
    // Lower-left origin in dialog units.
    const QRect g = byProcess->geometry();
    QCOMPARE(g.x(), page->UnitsToPixelsX(30));
    QCOMPARE(g.width(), page->UnitsToPixelsX(70));
    QCOMPARE(g.y(), page->height() - page->UnitsToPixelsY(105 + 10));
    delete page;
    // "~" marks the mnemonic.
    VrnDialog* exitDialog = LoadDialog(IDD_EXIT, window);
    QCOMPARE(exitDialog->ControlAs<QPushButton>(2)->text(), QStringLiteral("&Continue"));
    delete exitDialog;
    QVERIFY(LoadDialog(4711, window) == nullptr);
  }

  void HelpFallsBackToTheMessage() {
    // No help document in the test's build: every step fails.
    DestroyHelp();
    QCOMPARE(ShowHelpPanel(IDD_EXIT), 0u);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Ho Help Found or error..")});
  }

  void HelpTablesRouteTheFocusControl_data() {
    QTest::addColumn<unsigned>("owner");
    QTest::addColumn<unsigned>("focus");
    QTest::addColumn<unsigned>("panel");
    QTest::newRow("menu item, own number") << 11000u << 11210u << 11210u;
    QTest::newRow("menu item without entry") << 11000u << 11225u << 0u;
    QTest::newRow("exit dialog itself") << 11700u << 11700u << 11502u;
    QTest::newRow("threads list") << 11719u << 11721u << 11504u;
    QTest::newRow("threads help button") << 11719u << 11732u << 11504u;
    QTest::newRow("settings control") << 11739u << 11968u << 11968u;
    QTest::newRow("control of another window") << 11700u << 11721u << 0u;
    QTest::newRow("window without table") << 11999u << 11701u << 0u;
  }

  void HelpTablesRouteTheFocusControl() {
    QFETCH(unsigned, owner);
    QFETCH(unsigned, focus);
    QFETCH(unsigned, panel);
    QCOMPARE(HelpPanelFor(owner, focus), panel);
  }

  void HelpForTheFocusThenThePanelThenTheMainPanel() {
    // A document of our own, named relative to the help folder.
    const QString helpDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/varnel/help");
    QVERIFY(QDir().mkpath(helpDir));
    const std::string doc = Home() + "help.html";
    WriteFile(doc,
              "<html><body>\n<section id=\"panel-11000\"><h1>Main</h1></section>\n"
              "<section id=\"panel-11701\"><h1>Save size</h1></section>\n</body></html>\n");
    const QString relative = QDir(helpDir).relativeFilePath(QString::fromStdString(doc));
    std::snprintf(helpFileName, sizeof helpFileName, "%s", relative.toUtf8().constData());
    InitHelp();
    QVERIFY(HaveHelp());
    VrnDialog* dialog = ShowExitDialog(window);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    dialog->Control(IDC_EXIT_SAVE_WINDOW_SIZE)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), dialog->Control(IDC_EXIT_SAVE_WINDOW_SIZE));
    QCOMPARE(ShowHelpPanel(IDD_EXIT), 11701u);
    QCOMPARE(ShownHelpPanel(), 11701u);
    // No panel for the focus control nor for the dialog: the main panel.
    dialog->activateWindow();
    dialog->Control(2)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), dialog->Control(2));
    QCOMPARE(ShowHelpPanel(IDD_EXIT), 11000u);
    QVERIFY(boxes.texts.isEmpty());
    dialog->SendCommand(2);
    DestroyHelp();
  }

  void NoticesFromCoreThreads() {
    // Posted from another thread, shown on the window thread in order.
    QThread* windowThread = QThread::currentThread();
    QThread* boxThread = nullptr;
    SetMessageBoxHook([&](const std::string& text, const std::string& title, unsigned) {
      boxes.texts << QString::fromStdString(title + " | " + text);
      boxThread = QThread::currentThread();
      return MBID_OK;
    });
    std::thread core([] {
      const WindowInterface& w = Window();
      w.postSessionEnded(w.context, "prog (PID : 42)", 3);
      w.postOverflowNotice(w.context, IDS_TOO_MANY_PROCESSES);
    });
    core.join();
    QTRY_COMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts[0], QStringLiteral("Varnel/2 - Message | prog (PID : 42) : Session terminated, return code 3"));
    QCOMPARE(boxes.texts[1], QStringLiteral("Varnel/2 - Overflow Error | Error, too many registered processes..."));
    QCOMPARE(boxThread, windowThread);
    // A box asked for on a core thread waits for its answer from the window thread.
    int answer = 0;
    std::thread asker([&] {
      answer = Window().messageBox(Window().context, "text", "title", MB_YESNO | MB_ICONQUESTION);
    });
    QTRY_COMPARE(boxes.texts.size(), 3);
    asker.join();
    QCOMPARE(answer, int(MBID_OK));
    QCOMPARE(boxThread, windowThread);
    // At shutdown a waiting caller is let go with the answer a box takes
    // without a display (No for a destructive question), so the window
    // thread can join it; the box is never shown afterwards.
    std::atomic<int> released{0};
    std::thread waiter([&] {
      released = Window().messageBox(Window().context, "kill?", "title",
                                     MB_YESNO | MB_ICONQUESTION | MB_DESTRUCTIVE);
    });
    // Its call stays queued: the window thread runs no events until it is let go.
    QVERIFY(WaitForWindowCallers(1, 10000));
    UninstallWindowInterface();
    waiter.join();
    QCOMPARE(released.load(), int(MBID_NO));
    InstallWindowInterface(window);
    QCoreApplication::processEvents();
    QCOMPARE(boxes.texts.size(), 3);
    SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
      boxes.texts << QString::fromStdString(text);
      return boxes.answer;
    });
  }

  void ViewFontFromTheSetting() {
    const ServerSettings saved = *CurrentSettings();
    ServerSettings s = saved;
    std::snprintf(s.fontString, sizeof s.fontString, "%s", "12.Courier.Bold");
    ReplaceSettings(s);
    QVERIFY(window->ApplyViewFont());
    QCOMPARE(window->View()->font().pointSize(), 12);
    QVERIFY(window->View()->font().bold());
    // Courier or, where the machine has none, a face of one pitch all the same.
    const QFontMetrics metrics(window->View()->font());
    QVERIFY2(metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W')),
             qPrintable(QFontInfo(window->View()->font()).family()));
    // A text that names no font: the error alarm, the font stays.
    std::snprintf(s.fontString, sizeof s.fontString, "%s", "Courier");
    ReplaceSettings(s);
    const std::string tones = Env("VRN_TONE_LOG");
    std::remove(tones.c_str());
    QCoreApplication::postEvent(window, new VrnEvent(UM_APPLY_FONT, 0));
    QTRY_COMPARE(ReadFile(tones), std::string("alarm error\n"));
    QCOMPARE(window->View()->font().pointSize(), 12);
    ReplaceSettings(saved);
  }

  void EditorStartsWithItsInvocation() {
    // The editor is a program of its own; this one notes its arguments.
    const std::string editor = Home() + "editor.sh";
    const std::string out = Home() + "editor.out";
    WriteFile(editor, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" + out + ".tmp\"\nmv \"" + out +
                          ".tmp\" \"" + out + "\"\n");
    chmod(editor.c_str(), 0755);
    const ServerSettings saved = *CurrentSettings();
    ServerSettings s = saved;
    std::snprintf(s.editor, sizeof s.editor, "%s", editor.c_str());
    std::snprintf(s.invocation, sizeof s.invocation, "%s", "-n %s");
    std::snprintf(s.header, sizeof s.header, "%s", "/some dir/header.hdr");
    ReplaceSettings(s);
    window->Command(IDM_EDIT_HEADER);
    QTRY_COMPARE(ReadFile(out), std::string("[-n]\n[/some dir/header.hdr]\n"));
    std::remove(out.c_str());
    std::snprintf(s.invocation, sizeof s.invocation, "%s", "--alone");
    ReplaceSettings(s);
    window->Command(IDM_EDIT_FOOTER);
    QTRY_COMPARE(ReadFile(out), std::string("[--alone]\n"));
    ReplaceSettings(saved);
  }

  void EditorFallsBackWhenTheSettingIsNoProgramHere_data() {
    QTest::addColumn<QString>("visual");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("programs");  // fakes on PATH besides sh
    QTest::addColumn<QString>("ran");           // the fake that ran, with its arguments
    QTest::addColumn<QString>("tried");         // the box's list of attempts; "" for no box
    const QString file = QStringLiteral("/some dir/header.hdr");
    QTest::newRow("VISUAL with options")
        << "fake-visual --wait" << "fake-edit" << QStringList{"fake-visual", "fake-edit", "xdg-open"}
        << "fake-visual [--wait][" + file + "]" << "";
    QTest::newRow("EDITOR in a terminal")
        << "" << "fake-edit -n" << QStringList{"fake-edit", "fake-term", "xdg-open"}
        << "fake-term [-e][fake-edit][-n][" + file + "]" << "";
    QTest::newRow("xdg-open") << "missing-visual" << "" << QStringList{"xdg-open"} << "xdg-open [" + file + "]"
                              << "";
    QTest::newRow("nothing to start")
        << "missing-visual" << "fake-edit" << QStringList{"fake-edit"} << ""
        << "\"E.EXE\" (the Editor setting): not found\n$VISUAL: missing-visual not found\n"
           "$EDITOR in a terminal: no terminal program ($TERMINAL, x-terminal-emulator, xterm)\n"
           "xdg-open: not found\n";
  }

  void EditorFallsBackWhenTheSettingIsNoProgramHere() {
    QFETCH(QString, visual);
    QFETCH(QString, editor);
    QFETCH(QStringList, programs);
    QFETCH(QString, ran);
    QFETCH(QString, tried);
    // A PATH of fakes only: each notes its name and arguments.
    const std::string bin = Home() + "fallback-bin";
    const std::string out = Home() + "fallback.out";
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QString::fromStdString(bin)});
    mkdir(bin.c_str(), 0700);
    std::remove(out.c_str());
    for (const QString& name : programs) {
      const std::string path = bin + "/" + name.toStdString();
      // Only shell built-ins and full paths: PATH holds the fakes alone.
      WriteFile(path, "#!/bin/sh\n{ printf '%s ' \"${0##*/}\"; for a in \"$@\"; do printf '[%s]' \"$a\"; done; "
                      "echo; } > \"" + out + ".tmp\"\n/bin/mv \"" + out + ".tmp\" \"" + out + "\"\n");
      chmod(path.c_str(), 0755);
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin));
    qputenv("VISUAL", visual.toUtf8());
    qputenv("EDITOR", editor.toUtf8());
    qputenv("TERMINAL", programs.contains(QStringLiteral("fake-term")) ? "fake-term" : "");
    const ServerSettings saved = *CurrentSettings();
    ServerSettings s = saved;
    std::snprintf(s.editor, sizeof s.editor, "%s", "E.EXE");
    std::snprintf(s.invocation, sizeof s.invocation, "%s", "%s");
    std::snprintf(s.header, sizeof s.header, "%s", "/some dir/header.hdr");
    ReplaceSettings(s);
    window->Command(IDM_EDIT_HEADER);
    qputenv("PATH", savedPath);
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    qunsetenv("TERMINAL");
    if (tried.isEmpty()) {
      QTRY_COMPARE(QString::fromStdString(ReadFile(out)), ran + "\n");
      QCOMPARE(boxes.texts, QStringList{});
    } else {
      QCOMPARE(boxes.texts.size(), 1);
      QCOMPARE(boxes.texts[0], "No editor could be started for /some dir/header.hdr.\n\nTried:\n" + tried +
                                   "\nSet the editor on the Editor page of Default settings (F7), or set VISUAL "
                                   "or EDITOR in the server's environment.");
      QTest::qWait(100);
      QCOMPARE(QString::fromStdString(ReadFile(out)), QString());
    }
    // The stored setting stays as it was.
    QCOMPARE(QString::fromUtf8(CurrentSettings()->editor), QStringLiteral("E.EXE"));
    ReplaceSettings(saved);
  }

  // A command whose dialog is not there fails as one that cannot be loaded:
  // the notebook with the error sound, Running processes with the warning,
  // the others without a word.
  void DialogCommandsWithoutTheirDialog() {
    const std::string tones = Env("VRN_TONE_LOG");
    const struct {
      unsigned command;
      const char* tone;
    } cases[] = {{IDM_DEFAULT_SETTINGS, "alarm error\n"},
                 {IDM_PROCESSES_THREADS, ""},
                 {IDM_START_SESSIONS, ""},
                 {IDM_MANAGE_SESSIONS, ""},
                 {IDM_RUNNING_PROCESSES, "alarm warning\n"}};
    for (const auto& c : cases) {
      std::remove(tones.c_str());
      window->Command(c.command);
      QCOMPARE(ReadFile(tones), std::string(c.tone));
      QVERIFY(boxes.texts.isEmpty());
    }
    QVERIFY(!window->processesDialogOpen.load() && !window->sessionsDialogOpen.load());
    // A registered dialog that cannot be loaded leaves its open flag clear.
    window->SetDialogOpener(IDM_PROCESSES_THREADS, [](MainWindow*) { return static_cast<QWidget*>(nullptr); });
    window->Command(IDM_PROCESSES_THREADS);
    QVERIFY(!window->processesDialogOpen.load());
    QWidget dialog;
    window->SetDialogOpener(IDM_PROCESSES_THREADS, [&](MainWindow*) { return &dialog; });
    window->Command(IDM_PROCESSES_THREADS);
    QVERIFY(window->processesDialogOpen.load());
    QCOMPARE(window->processesDialog, &dialog);
    window->processesDialogOpen.store(false);
    window->processesDialog = nullptr;
  }

  // The core's refreshes reach an open dialog as its message, from any
  // thread; a closed dialog gets none.
  void RefreshesReachTheOpenDialog() {
    struct Dialog : QWidget {
      QList<unsigned> got;
      void customEvent(QEvent* e) override {
        if (e->type() == VrnEvent::EventType()) got << static_cast<VrnEvent*>(e)->message;
      }
    } threads, sessions;
    window->SetDialogOpener(IDM_PROCESSES_THREADS, [&](MainWindow*) { return &threads; });
    window->SetDialogOpener(IDM_MANAGE_SESSIONS, [&](MainWindow*) { return &sessions; });
    window->Command(IDM_PROCESSES_THREADS);
    window->Command(IDM_MANAGE_SESSIONS);
    std::thread([] {
      Window().postRefreshThreads(Window().context);
      Window().postRefreshSessions(Window().context);
    }).join();
    QTRY_COMPARE(threads.got, QList<unsigned>{UM_REFRESH_THREADS});
    QTRY_COMPARE(sessions.got, QList<unsigned>{UM_REFRESH_SESSIONS});
    window->processesDialogOpen.store(false);
    window->sessionsDialogOpen.store(false);
    Window().postRefreshThreads(Window().context);
    Window().postRefreshSessions(Window().context);
    // Posted after them, so handled after them.
    bool marked = false;
    QMetaObject::invokeMethod(window, [&marked] { marked = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(marked);
    QCOMPARE(threads.got.size(), 1);
    QCOMPARE(sessions.got.size(), 1);
    window->processesDialog = window->sessionsDialog = nullptr;
    window->SetDialogOpener(IDM_PROCESSES_THREADS, {});
    window->SetDialogOpener(IDM_MANAGE_SESSIONS, {});
  }

  void AboutOpensTheProductInformation() {
    const QString title = QStringLiteral("Varnel/2 v ") + QString::fromUtf8(CurrentSettings()->version);
    window->Command(IDM_ABOUT);
    QDialog* about = nullptr;
    QTRY_VERIFY((about = FindDialogTitled(title)) != nullptr);
    QVERIFY(boxes.texts.isEmpty());
    about->reject();
    QTRY_VERIFY(FindDialogTitled(title) == nullptr);
  }

  void KeysAndMenuRebuild() {
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    // F5 is global tracing on/off, Shift-F5 its close.
    QTest::keyClick(window, Qt::Key_F5);
    QVERIFY(GetGlobalTrace(ServerOutput()).globalTraceOn);
    QVERIFY(window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    // Rebuilding the menu for the language keeps check marks and disabled items.
    window->EnableMenuItem(IDM_EXIT, false);
    LngUpdateWindow(library, window, ID_MAIN_WINDOW);
    QVERIFY(window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QVERIFY(!window->IsMenuItemEnabled(IDM_EXIT));
    // A disabled item's key does nothing.
    QTest::keyClick(window, Qt::Key_F3);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<VrnDialog*>(w)) QVERIFY(!(d->isVisible() && d->TemplateId() == IDD_EXIT));
    window->EnableMenuItem(IDM_EXIT, true);
    QTest::keyClick(window, Qt::Key_F5, Qt::ShiftModifier);
    QVERIFY(!GetGlobalTrace(ServerOutput()).globalTraceOn);
    QCOMPARE(GetGlobalTrace(ServerOutput()).globalTraceFile, 0);
    QVERIFY(!window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
  }

  void SpaceKeyFollowsAgain() {
    AddLines(20);
    window->View()->SelectRow(3);
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    window->View()->setFocus();
    QTest::keyClick(window->View(), Qt::Key_Space);
    QCOMPARE(window->View()->SelectedRow(), -1);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
