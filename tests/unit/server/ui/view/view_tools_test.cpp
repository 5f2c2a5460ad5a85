// Find, filter and highlight through the main window with the English
// resource module: the menu items and their keys, the find bar (Space types
// a space there, Esc follows again), the rule that the view follows exactly
// when no line is selected, on every way back while lines keep coming, the
// Filter and Highlight dialogs (with the number of lines kept), the status
// line, Save view of a filtered view, help for the new controls, and Save
// options with a profile from before these options.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dialog_loader.h"
#include "file_dialog.h"
#include "find_bar.h"
#include "help.h"
#include "line_history.h"
#include "language.h"
#include "lng_update_window.h"
#include "main_window.h"
#include "message_box.h"
#include "resource_module.h"
#include "settings.h"
#include "test_files.h"
#include "trace_view.h"
#include "ui_test_env.h"
#include "view_dialogs.h"
#include "view_options.h"
#include "vrn_resource_ids.h"
#include "window_geometry.h"
#include "window_impl.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string Home() { return Env("VRN_SERV"); }

VrnDialog* OpenDialog(unsigned id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<VrnDialog*>(w); d && d->isVisible() && d->TemplateId() == id) return d;
  return nullptr;
}

const char* const LINES[] = {
    "Worker (4242:4243) [13.05.09.07] > step 1 done",
    "Worker (4242:4243) [13.05.09.08] > ERROR: disk full",
    "Main (4242:4242) [13.05.09.09] > waiting for worker",
    "Worker (4242:4244) [13.05.09.10] > step 2 done",
    "Main (4242:4242) [13.05.09.11] > connection refused",
    "Worker (4242:4244) [13.05.09.12] > step 3 done",
};

}  // namespace

class ViewToolsTest : public QObject {
  Q_OBJECT

  MainWindow* window = nullptr;
  LanguageLibrary* library = nullptr;
  QStringList boxes;
  std::string profileBefore;

  TraceView* View() const { return window->View(); }
  FindBar* Bar() const { return window->Finder(); }
  void AddLines() {
    for (const char* line : LINES) View()->Enqueue(line);
    View()->Drain();
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < View()->LineCount(); ++i) rows << View()->LineText(i);
    return rows;
  }
  void Activate() {
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
  }
  std::string Tones() const { return ReadFile(Env("VRN_TONE_LOG")); }

 private slots:
  void initTestCase() {
    mkdir(Home().c_str(), 0700);
    library = LngDllInit("Vrn");
    QVERIFY(library);
    uint16_t index = 0;
    const ResourceModule* module = LngLoadUsingChar(library, 'E', &index);
    QVERIFY(module);
    SetCurrentResources(module);
    // The profile as a server before these options leaves it.
    LoadServerSettings();
    profileBefore = ReadFile(CurrentSettings()->profilePath);
    QVERIFY(profileBefore.find("[VARNEL]") == 0);
    SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
      boxes << QString::fromStdString(text);
      return int(MBID_OK);
    });
    window = new MainWindow();
    window->LoadMenuAndKeys(ID_MAIN_WINDOW);
    InstallWindowInterface(window);
    window->resize(760, 420);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Loading the view's options wrote nothing.
    QCOMPARE(ReadFile(CurrentSettings()->profilePath), profileBefore);
    std::snprintf(helpFileName, sizeof helpFileName, "%s", "vrnhlpgb.html");
    InitHelp();
    QVERIFY(HaveHelp());
  }

  void cleanupTestCase() {
    DestroyHelp();
    UninstallWindowInterface();
    delete window;
    SetMessageBoxHook({});
    SetColourChoiceHook({});
    SetCurrentResources(nullptr);
    LngDllRelease(library);
  }

  void init() {
    boxes.clear();
    const ViewOptions none = DefaultViewOptions();
    int bad = 0;
    QVERIFY(window->ApplyFilter(none, &bad));
    QVERIFY(window->ApplyHighlight(none, &bad));
    View()->ClearView();
    Bar()->Close();
    std::remove(Env("VRN_TONE_LOG").c_str());
  }

  void MenuItemsAndTheirKeysSurviveALanguageChange() {
    for (int round = 0; round < 2; ++round) {
      if (round == 1) LngUpdateWindow(library, window, ID_MAIN_WINDOW);
      const struct {
        unsigned id;
        const char* text;
      } items[] = {{IDM_FIND, "Fin&d...\tCtrl-F"},
                   {IDM_FIND_NEXT, "Find &next\tCtrl-G"},
                   {IDM_FIND_PREVIOUS, "Find pre&vious\tShift-Ctrl-G"},
                   {IDM_VIEW_FILTER, "Fi&lter view..."},
                   {IDM_VIEW_HIGHLIGHT, "H&ighlight lines..."}};
      for (const auto& item : items) {
        QAction* a = window->MenuItem(item.id);
        QVERIFY2(a, item.text);
        QCOMPARE(a->text(), QString::fromUtf8(item.text));
        QVERIFY(window->MenuItem(IDM_EDIT)->menu()->actions().contains(a));
      }
    }
    AddLines();
    Activate();
    View()->setFocus();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Bar()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Bar()->Field()));
    QTest::keyClicks(Bar()->Field(), "step");
    // The keys work from the find field too.
    QTest::keyClick(Bar()->Field(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(View()->SelectedRow(), 0);
    View()->SelectRow(-1);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(View()->SelectedRow(), 0);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(View()->SelectedRow(), 3);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(View()->SelectedRow(), 0);
    // Going back from the first hit goes on at the newest line.
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(View()->SelectedRow(), 5);
    QCOMPARE(Bar()->Status(), QStringLiteral("Continued from the newest line"));
  }

  void FindBarKeys() {
    AddLines();
    Activate();
    window->Command(IDM_FIND);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Bar()->Field()));
    Bar()->Field()->clear();
    // Space types a space in the field; the held view stays held.
    View()->SelectRow(2);
    QTest::keyClicks(Bar()->Field(), "disk full");
    QCOMPARE(Bar()->Field()->text(), QStringLiteral("disk full"));
    QCOMPARE(View()->SelectedRow(), 2);
    // Enter finds; a held view stays where the line was found.
    QTest::keyClick(Bar()->Field(), Qt::Key_Return);
    QCOMPARE(View()->SelectedRow(), 1);
    View()->Enqueue("one more line");
    View()->Drain();
    QCOMPARE(View()->SelectedRow(), 1);
    // Regular expression and case from the bar's switches.
    auto* regex = Bar()->findChild<QCheckBox*>(QStringLiteral("c%1").arg(IDC_FIND_REGEX));
    auto* matchCase = Bar()->findChild<QCheckBox*>(QStringLiteral("c%1").arg(IDC_FIND_CASE));
    QVERIFY(regex && matchCase);
    // Space on a focused check box toggles it, it is not the view's key.
    regex->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(regex));
    QTest::keyClick(regex, Qt::Key_Space);
    QVERIFY(regex->isChecked());
    QCOMPARE(View()->SelectedRow(), 1);
    Bar()->Field()->setText(QStringLiteral("^main.*refused$"));
    QVERIFY(Bar()->Find(true));
    QCOMPARE(View()->SelectedRow(), 4);
    matchCase->setChecked(true);
    QVERIFY(!Bar()->Find(true));
    QCOMPARE(Bar()->Status(), QStringLiteral("Not found"));
    QCOMPARE(Tones(), std::string("alarm warning\n"));
    QCOMPARE(View()->SelectedRow(), 4);  // nothing found: the selection stays
    Bar()->Field()->setText(QStringLiteral("step ("));
    QVERIFY(!Bar()->Find(true));
    QCOMPARE(Bar()->Status(), QStringLiteral("Not a valid regular expression"));
    // Typing clears the status; Esc closes the bar and the view follows.
    Bar()->Field()->setFocus();
    QTest::keyClick(Bar()->Field(), Qt::Key_Backspace);
    QCOMPARE(Bar()->Status(), QString());
    QTest::keyClick(Bar()->Field(), Qt::Key_Escape);
    QVERIFY(!Bar()->isVisible());
    QCOMPARE(View()->SelectedRow(), -1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(View()));
    regex->setChecked(false);
    matchCase->setChecked(false);
    // Esc in the view follows too.
    View()->SelectRow(2);
    QTest::keyClick(View(), Qt::Key_Escape);
    QCOMPARE(View()->SelectedRow(), -1);
    // Find next with nothing to find opens the bar.
    Bar()->Field()->clear();
    Bar()->hide();
    window->Command(IDM_FIND_NEXT);
    QVERIFY(Bar()->isVisible());
  }

  // Every way back to following ends with no line selected and the newest
  // line in sight, while lines keep coming during it and after it: from a
  // find hit that has been pushed to the top of a full view (its current
  // row once went with the oldest lines and took the selection along).
  void FollowingComesBack_data() {
    QTest::addColumn<QString>("way");
    for (const char* way : {"Esc in the find bar", "Close of the find bar", "filter changed", "filter cleared",
                            "Clear view", "Space", "Esc in the view"})
      QTest::newRow(way) << QString::fromLatin1(way);
  }
  void FollowingComesBack() {
    QFETCH(QString, way);
    Activate();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    struct Producer {
      std::thread thread;
      std::atomic<bool>& stop;
      ~Producer() {  // also when a check fails on the way
        stop = true;
        if (thread.joinable()) thread.join();
      }
    } producer{std::thread([&] {
                 while (!stop.load()) {
                   View()->Enqueue("flood " + std::to_string(sent.load() + 1));
                   sent.fetch_add(1);
                   std::this_thread::sleep_for(std::chrono::microseconds(500));
                 }
               }),
               stop};
    int bad = 0;
    if (way == QLatin1String("filter cleared")) {
      ViewOptions o = window->CurrentViewOptions();
      o.include = {"flood", false, false};
      QVERIFY(window->ApplyFilter(o, &bad));
    }
    QTRY_VERIFY(sent.load() > 600);  // the view is full and rolls
    window->Command(IDM_FIND);
    Bar()->Field()->setText(QStringLiteral("flood"));
    QVERIFY(Bar()->Find(true));  // the oldest line still kept
    QVERIFY(View()->SelectedRow() >= 0 && View()->SelectedRow() < 10);
    const int before = sent.load();
    QTRY_VERIFY(sent.load() > before + 200);
    View()->Drain();
    QCOMPARE(View()->SelectedRow(), 0);  // held on the line now first
    QCOMPARE(Bar()->Status(), QStringLiteral("the hit scrolled out of the history"));
    if (way == QLatin1String("Esc in the find bar")) {
      QTest::keyClick(Bar()->Field(), Qt::Key_Escape);
    } else if (way == QLatin1String("Close of the find bar")) {
      Bar()->findChild<QPushButton*>(QStringLiteral("c%1").arg(IDC_FIND_CLOSE))->click();
    } else if (way.startsWith(QLatin1String("filter"))) {
      ViewOptions o = window->CurrentViewOptions();
      o.include = {way == QLatin1String("filter changed") ? "flood" : "", false, false};
      QVERIFY(window->ApplyFilter(o, &bad));
    } else if (way == QLatin1String("Clear view")) {
      QTest::keyClick(window, Qt::Key_F9);
    } else if (way == QLatin1String("Space")) {
      View()->setFocus();
      QTest::keyClick(View(), Qt::Key_Space);
    } else {
      View()->setFocus();
      QTest::keyClick(View(), Qt::Key_Escape);
    }
    QCOMPARE(View()->SelectedRow(), -1);
    // After: more lines, and the view stays with the newest (more than a
    // full view of them, so that every row of the time of the hold goes).
    const int after = sent.load();
    QTRY_VERIFY(sent.load() > after + 400);
    QTRY_VERIFY_WITH_TIMEOUT(View()->LineCount() == 300, 10000);
    QCOMPARE(View()->SelectedRow(), -1);
    stop = true;
    producer.thread.join();
    View()->Drain();
    QCOMPARE(View()->SelectedRow(), -1);
    QCOMPARE(View()->LineText(View()->LineCount() - 1), QString("flood " + QString::number(sent.load())));
    QVERIFY(View()->RowInSight(View()->LineCount() - 1));
    Bar()->Close();
  }

  void FilterDialogSetsTheLinesKept() {
    window->Command(IDM_VIEW_FILTER);
    VrnDialog* dialog = OpenDialog(IDD_VIEW_FILTER);
    QVERIFY(dialog);
    auto* lines = dialog->ControlAs<QSpinBox>(IDC_FILTER_LINES);
    QVERIFY(lines);
    QCOMPARE(lines->value(), 300);  // the profile has none
    QCOMPARE(lines->minimum(), 300);
    QCOMPARE(lines->maximum(), 1000000);
    lines->setValue(100000);
    dialog->SendCommand(1);
    QTRY_VERIFY(OpenDialog(IDD_VIEW_FILTER) == nullptr);
    QCOMPARE(window->CurrentViewOptions().ViewLines(), 100000u);
    for (int i = 0; i < 1000; ++i) View()->Enqueue("kept " + std::to_string(i));
    View()->Drain();
    QCOMPARE(View()->LineCount(), 1000);
    // Back to 300: the oldest go at once.
    window->Command(IDM_VIEW_FILTER);
    dialog = OpenDialog(IDD_VIEW_FILTER);
    QCOMPARE(dialog->ControlAs<QSpinBox>(IDC_FILTER_LINES)->value(), 100000);
    dialog->ControlAs<QSpinBox>(IDC_FILTER_LINES)->setValue(300);
    dialog->SendCommand(1);
    QCOMPARE(View()->LineCount(), 300);
    QCOMPARE(View()->LineText(0), QStringLiteral("kept 700"));
    QCOMPARE(HistoryNow(ServerHistory()).lines, 300u);
  }

  void FilterDialog() {
    AddLines();
    window->Command(IDM_VIEW_FILTER);
    VrnDialog* dialog = OpenDialog(IDD_VIEW_FILTER);
    QVERIFY(dialog);
    QVERIFY(!window->IsMenuItemEnabled(IDM_VIEW_FILTER));
    auto* include = dialog->ControlAs<QLineEdit>(IDC_FILTER_INCLUDE);
    auto* exclude = dialog->ControlAs<QLineEdit>(IDC_FILTER_EXCLUDE);
    QVERIFY(include && exclude);
    // A regular expression that is not valid: named, and the dialog stays.
    include->setText(QStringLiteral("step (1|2"));
    dialog->ControlAs<QCheckBox>(IDC_FILTER_INCLUDE_REGEX)->setChecked(true);
    dialog->SendCommand(1);
    QCOMPARE(boxes, QStringList{QStringLiteral("\"step (1|2\" is not a valid regular expression.")});
    QCOMPARE(OpenDialog(IDD_VIEW_FILTER), dialog);
    QVERIFY(!View()->FilterActive());
    QVERIFY(!window->statusBar()->isVisible());
    include->setText(QStringLiteral("^Worker"));
    exclude->setText(QStringLiteral("ERROR"));
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    UiTestEnv::Screenshot(dialog, QStringLiteral("filter_dialog.png"));
    dialog->SendCommand(1);
    QTRY_VERIFY(OpenDialog(IDD_VIEW_FILTER) == nullptr);
    QVERIFY(window->IsMenuItemEnabled(IDM_VIEW_FILTER));
    QCOMPARE(Rows(), (QStringList{LINES[0], LINES[3], LINES[5]}));
    QVERIFY(window->statusBar()->isVisible());
    for (const char* line : LINES) View()->Enqueue(line);
    View()->Drain();
    QCOMPARE(window->FilterStatus(), QStringLiteral("Filter on: 3 of 6 lines hidden since it was set"));
    // Save view takes the lines shown.
    const std::string saved = Home() + "filtered.trc";
    std::remove(saved.c_str());
    SetFileDlgHook([&](const std::string&, const std::string&, int) { return std::optional<std::string>(saved); });
    window->Command(IDM_VIEW_SAVE);
    SetFileDlgHook({});
    QCOMPARE(ReadLines(saved).size(), 6u);
    QCOMPARE(ReadLines(saved)[0], std::string(LINES[0]));
    // The dialog opens with the filter in force; Cancel changes nothing.
    window->Command(IDM_VIEW_FILTER);
    dialog = OpenDialog(IDD_VIEW_FILTER);
    QCOMPARE(dialog->ControlAs<QLineEdit>(IDC_FILTER_INCLUDE)->text(), QStringLiteral("^Worker"));
    QVERIFY(dialog->ControlAs<QCheckBox>(IDC_FILTER_INCLUDE_REGEX)->isChecked());
    dialog->SendCommand(2);
    QTRY_VERIFY(OpenDialog(IDD_VIEW_FILTER) == nullptr);
    QVERIFY(View()->FilterActive());
    // Clear and OK: no filter, the last lines received are back, no status line.
    window->Command(IDM_VIEW_FILTER);
    dialog = OpenDialog(IDD_VIEW_FILTER);
    dialog->SendCommand(IDC_FILTER_CLEAR);
    QCOMPARE(dialog->ControlAs<QLineEdit>(IDC_FILTER_INCLUDE)->text(), QString());
    QVERIFY(!dialog->ControlAs<QCheckBox>(IDC_FILTER_INCLUDE_REGEX)->isChecked());
    dialog->SendCommand(1);
    QVERIFY(!View()->FilterActive());
    QCOMPARE(View()->LineCount(), 12);
    QVERIFY(!window->statusBar()->isVisible());
    QCOMPARE(window->FilterStatus(), QString());
  }

  void HighlightDialog() {
    AddLines();
    QCOMPARE(View()->LineRule(1), -1);
    window->Command(IDM_VIEW_HIGHLIGHT);
    VrnDialog* dialog = OpenDialog(IDD_VIEW_HIGHLIGHT);
    QVERIFY(dialog);
    QVERIFY(!window->IsMenuItemEnabled(IDM_VIEW_HIGHLIGHT));
    auto field = [&](int rule, unsigned first) {
      return dialog->Control(first + unsigned(rule) * IDC_HIGHLIGHT_STEP);
    };
    qobject_cast<QLineEdit*>(field(0, IDC_HIGHLIGHT_PATTERN))->setText(QStringLiteral("ERROR"));
    qobject_cast<QCheckBox*>(field(0, IDC_HIGHLIGHT_CASE))->setChecked(true);
    qobject_cast<QLineEdit*>(field(1, IDC_HIGHLIGHT_PATTERN))->setText(QStringLiteral("refused|waiting"));
    qobject_cast<QCheckBox*>(field(1, IDC_HIGHLIGHT_REGEX))->setChecked(true);
    qobject_cast<QLineEdit*>(field(7, IDC_HIGHLIGHT_PATTERN))->setText(QStringLiteral("step 3"));
    // The colour button asks for a colour; a cancelled choice keeps the old one.
    QColor offered;
    SetColourChoiceHook([&](const QColor& initial) {
      offered = initial;
      return QColor(0x20, 0x40, 0x80);
    });
    qobject_cast<QPushButton*>(field(7, IDC_HIGHLIGHT_COLOUR))->click();
    QCOMPARE(offered, QColor(0xD8, 0xD8, 0xD8));
    SetColourChoiceHook([](const QColor&) { return QColor(); });
    qobject_cast<QPushButton*>(field(0, IDC_HIGHLIGHT_COLOUR))->click();
    SetColourChoiceHook({});
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    UiTestEnv::Screenshot(dialog, QStringLiteral("highlight_dialog.png"));
    dialog->SendCommand(1);
    QTRY_VERIFY(OpenDialog(IDD_VIEW_HIGHLIGHT) == nullptr);
    QVERIFY(window->IsMenuItemEnabled(IDM_VIEW_HIGHLIGHT));
    QCOMPARE(View()->LineRule(1), 0);
    QCOMPARE(View()->LineRule(2), 1);
    QCOMPARE(View()->LineRule(4), 1);
    QCOMPARE(View()->LineRule(5), 7);
    QCOMPARE(View()->LineRule(0), -1);
    QCOMPARE(window->CurrentViewOptions().highlight[0].colour, 0xFFC0C0u);  // kept by the cancelled choice
    QCOMPARE(window->CurrentViewOptions().highlight[7].colour, 0x204080u);
    // A bad rule is named; the rules stay as they were.
    window->Command(IDM_VIEW_HIGHLIGHT);
    dialog = OpenDialog(IDD_VIEW_HIGHLIGHT);
    QCOMPARE(qobject_cast<QLineEdit*>(field(7, IDC_HIGHLIGHT_PATTERN))->text(), QStringLiteral("step 3"));
    qobject_cast<QLineEdit*>(field(3, IDC_HIGHLIGHT_PATTERN))->setText(QStringLiteral("(("));
    qobject_cast<QCheckBox*>(field(3, IDC_HIGHLIGHT_REGEX))->setChecked(true);
    dialog->SendCommand(1);
    QCOMPARE(boxes, QStringList{QStringLiteral("\"((\" is not a valid regular expression.")});
    QCOMPARE(View()->LineRule(5), 7);
    // Clear all, OK: the plain view again.
    dialog->SendCommand(IDC_HIGHLIGHT_CLEAR);
    dialog->SendCommand(1);
    QTRY_VERIFY(OpenDialog(IDD_VIEW_HIGHLIGHT) == nullptr);
    for (int i = 0; i < View()->LineCount(); ++i) QCOMPARE(View()->LineRule(i), -1);
  }

  void HelpForTheNewControls() {
    Activate();
    window->Command(IDM_FIND);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Bar()->Field()));
    QCOMPARE(ShowHelpPanel(ID_MAIN_WINDOW), unsigned(IDC_FIND_FIELD));
    window->Command(IDM_VIEW_FILTER);
    VrnDialog* dialog = OpenDialog(IDD_VIEW_FILTER);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    dialog->Control(IDC_FILTER_EXCLUDE_REGEX)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), dialog->Control(IDC_FILTER_EXCLUDE_REGEX));
    QCOMPARE(ShowHelpPanel(IDD_VIEW_FILTER), unsigned(IDC_FILTER_INCLUDE_REGEX));
    dialog->SendCommand(2);
    QVERIFY(boxes.isEmpty());
  }

  void ScreenshotOfTheToolsAtWork() {
    ViewOptions o = window->CurrentViewOptions();
    o.exclude = {"waiting", false, false};
    o.highlight[0] = {{"ERROR", false, true}, 0xFFC0C0};
    o.highlight[1] = {{"refused", false, false}, 0xFFF0A0};
    o.highlight[2] = {{"step 3", false, false}, 0xC8F0C8};
    int bad = 0;
    QVERIFY(window->ApplyFilter(o, &bad));
    QVERIFY(window->ApplyHighlight(o, &bad));
    for (int round = 0; round < 4; ++round)
      for (const char* line : LINES) View()->Enqueue(line);
    View()->Drain();
    window->Command(IDM_FIND);
    Bar()->Field()->setText(QStringLiteral("disk full"));
    QVERIFY(Bar()->Find(false));
    QCoreApplication::processEvents();
    UiTestEnv::Screenshot(window, QStringLiteral("view_find_filter_highlight.png"));
    QMenu* edit = window->MenuItem(IDM_EDIT)->menu();
    edit->popup(window->mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(edit));
    UiTestEnv::Screenshot(edit, QStringLiteral("edit_menu.png"));
    edit->hide();
  }

  void SaveOptionsKeepsTheProfilesBytes() {
    ViewOptions o = window->CurrentViewOptions();
    o.include = {"Worker", false, true};
    o.highlight[4] = {{"step [0-9]", true, false}, 0x123456};
    int bad = 0;
    QVERIFY(window->ApplyFilter(o, &bad));
    QVERIFY(window->ApplyHighlight(o, &bad));
    window->Command(IDM_FIND);
    Bar()->Field()->setText(QStringLiteral("find me"));
    window->Command(IDM_SAVE_OPTIONS);
    const std::string after = ReadFile(CurrentSettings()->profilePath);
    QVERIFY2(after.compare(0, profileBefore.size(), profileBefore) == 0, after.c_str());
    QVERIFY(after.substr(profileBefore.size()).rfind("[VARNEL VIEW]\n", 0) == 0);
    ViewOptions back;
    QVERIFY(LoadViewOptions(CurrentSettings()->profilePath, &back));
    QCOMPARE(back.find.text, std::string("find me"));
    QCOMPARE(back.include.text, std::string("Worker"));
    QVERIFY(back.include.matchCase);
    QCOMPARE(back.highlight[4].colour, 0x123456u);
    QVERIFY(back.highlight[4].pattern.regex);
    QCOMPARE(back.ViewLines(), 300u);  // set from the Filter dialog above
    QVERIFY(after.find("VIEW LINES=300\n") != std::string::npos);
    // A new window starts with what was saved.
    MainWindow second;
    QVERIFY(second.View()->FilterActive());
    QCOMPARE(second.Finder()->Options().text, std::string("find me"));
    QCOMPARE(second.CurrentViewOptions().highlight[4].colour, 0x123456u);
  }
};

QTEST_MAIN(ViewToolsTest)
#include "view_tools_test.moc"
