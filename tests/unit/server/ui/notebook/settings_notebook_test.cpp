// The Settings notebook: six pages filled from the settings and written back
// on OK as one record, the controls that act at once, the file and font
// dialogs, help, and an OK while a client floods a dispatcher of this process.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "dialog_loader.h"
#include "dispatcher.h"
#include "event_sem.h"
#include "file_dialog.h"
#include "font_dialog.h"
#include "help.h"
#include "main_window.h"
#include "message_box.h"
#include "notebook.h"
#include "registration.h"
#include "registry.h"
#include "settings.h"
#include "settings_notebook.h"
#include "test_files.h"
#include "trace_view.h"
#include "ui_events.h"
#include "ui_test_env.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"

namespace {

void Change(const std::function<void(ServerSettings&)>& change) {
  ServerSettings s = *CurrentSettings();
  change(s);
  ReplaceSettings(s);
}

// Every saved key of the settings in force, as the profile holds them.
std::string SavedSettings() {
  if (!SaveSettings()) return "<not saved>";
  return ReadFile(CurrentSettings()->profilePath);
}

template <class T>
T* Ctl(VrnDialog* page, unsigned id) {
  return page ? page->ControlAs<T>(id) : nullptr;
}

}  // namespace

class SettingsNotebookTest : public QObject {
  Q_OBJECT

  UiTestEnv env;
  ServerSettings initial;

  VrnDialog* Open() { return env.OpenByCommand(IDM_DEFAULT_SETTINGS, IDD_SETTINGS); }
  static Notebook* Tabs(VrnDialog* d) { return dynamic_cast<Notebook*>(d->Control(IDC_SET_NOTEBOOK)); }
  static VrnDialog* Page(VrnDialog* d, SettingsPage p) { return SettingsNotebookPage(d, p); }
  void Press(VrnDialog* d, unsigned button) {
    d->SendCommand(button);
    QCoreApplication::processEvents();
  }

 private slots:
  void initTestCase() {
    QVERIFY2(env.Start(), env.failure.c_str());
    initial = *CurrentSettings();
  }
  void cleanupTestCase() { env.Stop(); }
  void init() {
    ReplaceSettings(initial);
    env.boxes.clear();
    env.posted.clear();
    env.answer = MBID_OK;
  }
  void cleanup() {
    SetFileDlgHook({});
    SetFontDialogHook({});
    QVERIFY(env.window->IsMenuItemEnabled(IDM_DEFAULT_SETTINGS));
  }

  void SixPagesThatFitTheirControls() {
    VrnDialog* d = Open();
    QVERIFY(d);
    QVERIFY(!env.window->IsMenuItemEnabled(IDM_DEFAULT_SETTINGS));
    QCOMPARE(d->windowTitle(), QStringLiteral("Varnel/2 - Settings"));
    QVERIFY(QTest::qWaitForWindowExposed(d));
    Notebook* tabs = Tabs(d);
    QVERIFY(tabs);
    const QStringList names = {"Files", "Editor", "Formats", "Tracing", "Language", "Display"};
    const QStringList status = {"Trace file names",        "Editor Settings",    "Trace output formats",
                                "Tracing options",         "Select working language",
                                "Set display options"};
    const unsigned templates[] = {IDD_PAGE_FILES,   IDD_PAGE_EDITOR,   IDD_PAGE_FORMATS,
                                  IDD_PAGE_TRACING, IDD_PAGE_LANGUAGE, IDD_PAGE_DISPLAY};
    QCOMPARE(tabs->count(), 6);
    for (int n = 0; n < 6; ++n) {
      QCOMPARE(tabs->tabText(n), names[n]);
      QCOMPARE(tabs->StatusText(n), status[n]);
      VrnDialog* page = Page(d, SettingsPage(n));
      QVERIFY(page);
      QCOMPARE(page->TemplateId(), templates[n]);
      tabs->setCurrentIndex(n);
      QCoreApplication::processEvents();
      // Every control lies on the visible sheet, above the status line, with
      // room for its text.
      const QWidget* sheet = tabs->widget(n);
      const QLabel* line = sheet->findChild<QLabel*>(QStringLiteral("statusLine"));
      QVERIFY(line);
      QVERIFY2(page->geometry().bottom() < line->geometry().top(), qPrintable(names[n]));
      for (QWidget* c : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString what = names[n] + QLatin1Char(' ') + c->objectName();
        const QRect onSheet(c->mapTo(sheet, QPoint(0, 0)), c->size());
        QVERIFY2(sheet->rect().contains(onSheet), qPrintable(what));
        QVERIFY2(page->rect().contains(c->geometry()), qPrintable(what));
        const auto* label = qobject_cast<QLabel*>(c);
        if (label && label->wordWrap()) {
          QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(what));
        } else if (auto* push = qobject_cast<QPushButton*>(c)) {
          // The style's minimum button width aside, the text itself fits.
          const QString text = push->text().remove(QLatin1Char('&'));
          QVERIFY2(push->fontMetrics().horizontalAdvance(text) + 8 <= push->width(), qPrintable(what));
        } else if (label || qobject_cast<QAbstractButton*>(c)) {
          QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(what));
        } else if (qobject_cast<QLineEdit*>(c)) {
          QVERIFY2(c->sizeHint().height() <= c->height(), qPrintable(what));
        }
      }
      QVERIFY(UiTestEnv::Screenshot(d, QStringLiteral("settings_%1.png").arg(names[n].toLower())));
    }
    Press(d, 2);
  }

  void OkWithoutEditsChangesNothing() {
    const std::string before = SavedSettings();
    VrnDialog* d = Open();
    QVERIFY(d);
    Press(d, 1);
    QCOMPARE(SavedSettings(), before);
    QCOMPARE(env.PostedCount(UM_CHANGE_LANGUAGE), 0);
    QCOMPARE(env.PostedCount(UM_APPLY_FONT), 1);
  }

  void EveryControlWrittenOnOk() {
    const std::string profile = ReadFile(CurrentSettings()->profilePath);
    VrnDialog* d = Open();
    const struct {
      SettingsPage page;
      unsigned id;
      const char* text;
    } texts[] = {{PAGE_FILES, IDC_FILES_GLOBAL, "/t/global.trc"},
                 {PAGE_FILES, IDC_FILES_HEADER, "/t/h.hdr"},
                 {PAGE_FILES, IDC_FILES_FOOTER, "/t/f.ftr"},
                 {PAGE_EDITOR, IDC_EDITOR_CURRENT, "vi"},
                 {PAGE_EDITOR, IDC_EDITOR_INVOCATION, "-R %s"},
                 {PAGE_FORMATS, IDC_FORMATS_TRACE, "$M"},
                 {PAGE_FORMATS, IDC_FORMATS_DATE, "DD/MM"},
                 {PAGE_FORMATS, IDC_FORMATS_TIME, "hh:mm"}};
    for (const auto& t : texts) Ctl<QLineEdit>(Page(d, t.page), t.id)->setText(QString::fromUtf8(t.text));
    VrnDialog* tracing = Page(d, PAGE_TRACING);
    for (unsigned id : {IDC_TRACING_APPEND, IDC_TRACING_MONITOR, IDC_TRACING_UNREGISTERED_TO_PROCESS,
                        IDC_TRACING_THREAD1_AS_PROCESS, IDC_TRACING_SOURCE_CHANGES})
      Ctl<QAbstractButton>(tracing, id)->toggle();
    Ctl<QRadioButton>(tracing, IDC_TRACING_GLOBAL_UNREGISTERED)->click();
    Ctl<QCheckBox>(Page(d, PAGE_DISPLAY), IDC_DISPLAY_MANUAL_REFRESH)->toggle();
    Ctl<QSpinBox>(Page(d, PAGE_DISPLAY), IDC_DISPLAY_REFRESH_SECONDS)->setValue(30);
    Press(d, 1);
    const auto s = CurrentSettings();
    QCOMPARE(std::string(s->traceName), std::string("/t/global.trc"));
    QCOMPARE(std::string(s->header), std::string("/t/h.hdr"));
    QCOMPARE(std::string(s->footer), std::string("/t/f.ftr"));
    QCOMPARE(std::string(s->editor), std::string("vi"));
    QCOMPARE(std::string(s->invocation), std::string("-R %s"));
    QCOMPARE(std::string(s->format), std::string("$M"));
    QCOMPARE(std::string(s->dateFormat), std::string("DD/MM"));
    QCOMPARE(std::string(s->timeFormat), std::string("hh:mm"));
    QCOMPARE(s->traceAppend, 1 - initial.traceAppend);
    QCOMPARE(s->traceWatch, 1 - initial.traceWatch);
    QCOMPARE(s->traceProcess, 1 - initial.traceProcess);
    QCOMPARE(s->traceProcTid1, 1 - initial.traceProcTid1);
    QCOMPARE(s->traceMarkChange, 1 - initial.traceMarkChange);
    // "all" and "unregistered" are one radio group.
    QCOMPARE(s->traceUnknown, 1u);
    QCOMPARE(s->traceDump, 0u);
    QCOMPARE(s->manualRefresh, 1 - initial.manualRefresh);
    QCOMPARE(s->refreshRate, 30u);
    QCOMPARE(s->fileMode, initial.fileMode);
    // In memory only, until Save options.
    QCOMPARE(ReadFile(s->profilePath), profile);
    env.window->Command(IDM_SAVE_OPTIONS);
    QVERIFY(ReadFile(s->profilePath).find("TRACE NAME=/t/global.trc\n") != std::string::npos);
  }

  void TextLimitsWithTheCut_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<unsigned>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("storedBytes");
    QTest::newRow("format, 127 with the zero") << int(PAGE_FORMATS) << unsigned(IDC_FORMATS_TRACE)
                                               << QString(200, QLatin1Char('f')) << 126;
    QTest::newRow("global trace, 256 with the zero") << int(PAGE_FILES) << unsigned(IDC_FILES_GLOBAL)
                                                     << QString(300, QLatin1Char('g')) << 255;
    // 126 two-byte characters fit the field but not the setting: cut whole.
    QTest::newRow("two-byte characters") << int(PAGE_EDITOR) << unsigned(IDC_EDITOR_CURRENT)
                                         << QString(126, QChar(0xE9)) << 126;
  }
  void TextLimitsWithTheCut() {
    QFETCH(int, page);
    QFETCH(unsigned, control);
    QFETCH(QString, typed);
    QFETCH(int, storedBytes);
    VrnDialog* d = Open();
    auto* field = Ctl<QLineEdit>(Page(d, SettingsPage(page)), control);
    field->setText(typed);
    Press(d, 1);
    const auto s = CurrentSettings();
    const char* stored = control == IDC_FORMATS_TRACE ? s->format
                         : control == IDC_FILES_GLOBAL ? s->traceName
                                                       : s->editor;
    QCOMPARE(int(std::strlen(stored)), storedBytes);
    QVERIFY(QString::fromUtf8(stored).toUtf8() == QByteArray(stored));  // no character split
    QVERIFY(typed.startsWith(QString::fromUtf8(stored)));
  }

  void TracingPageWithARegisteredProcess() {
    {
      MutexLock lock(&RegistryMutex);
      QVERIFY(AppendProcess(ServerRegistry(), NewTraceEntry(4242, 0, "Registered")) >= 0);
    }
    VrnDialog* d = Open();
    VrnDialog* tracing = Page(d, PAGE_TRACING);
    Tabs(d)->setCurrentIndex(PAGE_TRACING);
    QVERIFY(!Ctl<QWidget>(tracing, IDC_TRACING_BY_PROCESS)->isEnabled());
    QVERIFY(!Ctl<QWidget>(tracing, IDC_TRACING_BY_THREAD)->isEnabled());
    for (unsigned id : {IDC_TRACING_UNREGISTERED_TO_PROCESS, IDC_TRACING_THREAD1_AS_PROCESS,
                        IDC_TRACING_GLOBAL_ALL, IDC_TRACING_GLOBAL_UNREGISTERED, IDC_TRACING_SOURCE_CHANGES,
                        IDC_TRACING_APPEND, IDC_TRACING_MONITOR})
      QVERIFY(Ctl<QWidget>(tracing, id)->isEnabled());
    // Gone from the registry: the buttons stay disabled while the page exists.
    {
      MutexLock lock(&RegistryMutex);
      FreeTraceEntry(RemoveProcessAt(ServerRegistry(), 0));
    }
    Tabs(d)->setCurrentIndex(PAGE_FILES);
    Tabs(d)->setCurrentIndex(PAGE_TRACING);
    QVERIFY(!Ctl<QWidget>(tracing, IDC_TRACING_BY_PROCESS)->isEnabled());
    Press(d, 2);
    // A new notebook with nothing registered: usable.
    d = Open();
    QVERIFY(Ctl<QWidget>(Page(d, PAGE_TRACING), IDC_TRACING_BY_PROCESS)->isEnabled());
    Press(d, 2);
  }

  void FileModeAtOnceAndKeptAfterCancel() {
    QCOMPARE(CurrentSettings()->fileMode, 0u);
    VrnDialog* d = Open();
    VrnDialog* tracing = Page(d, PAGE_TRACING);
    auto* intoProcess = Ctl<QCheckBox>(tracing, IDC_TRACING_UNREGISTERED_TO_PROCESS);
    QVERIFY(Ctl<QRadioButton>(tracing, IDC_TRACING_BY_THREAD)->isChecked());
    QVERIFY(intoProcess->isEnabled());
    Ctl<QRadioButton>(tracing, IDC_TRACING_BY_PROCESS)->click();
    QCOMPARE(CurrentSettings()->fileMode, 1u);
    QVERIFY(!intoProcess->isEnabled());
    Ctl<QRadioButton>(tracing, IDC_TRACING_BY_THREAD)->click();
    QCOMPARE(CurrentSettings()->fileMode, 0u);
    QVERIFY(intoProcess->isEnabled());
    Ctl<QRadioButton>(tracing, IDC_TRACING_BY_PROCESS)->click();
    Press(d, 2);
    QCOMPARE(CurrentSettings()->fileMode, 1u);
    // The next notebook shows it, with 11762 off as after the click.
    d = Open();
    QVERIFY(Ctl<QRadioButton>(Page(d, PAGE_TRACING), IDC_TRACING_BY_PROCESS)->isChecked());
    QVERIFY(!Ctl<QCheckBox>(Page(d, PAGE_TRACING), IDC_TRACING_UNREGISTERED_TO_PROCESS)->isEnabled());
    Tabs(d)->setCurrentIndex(PAGE_TRACING);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(UiTestEnv::Screenshot(d, QStringLiteral("settings_tracing_by_process.png")));
    Press(d, 2);
  }

  // A client registers while the page is open: a click on the other mode is
  // refused (its entries would be orphaned), with the warning sound, and the
  // buttons are disabled from then on.
  void FileModeRefusedOnceAClientRegistered() {
    QCOMPARE(CurrentSettings()->fileMode, 0u);
    EventSem ready;
    QCOMPARE(EventSemCreate(VRN_SEM_NAME, &ready), int(SEM_OK));
    QVERIFY(StartDispatcher(&ready));
    PostWindowReady();
    VrnDialog* d = Open();
    VrnDialog* tracing = Page(d, PAGE_TRACING);
    Tabs(d)->setCurrentIndex(PAGE_TRACING);
    auto* byProcess = Ctl<QRadioButton>(tracing, IDC_TRACING_BY_PROCESS);
    auto* byThread = Ctl<QRadioButton>(tracing, IDC_TRACING_BY_THREAD);
    QVERIFY(byProcess->isEnabled() && byThread->isEnabled());
    const std::string stop = UiTestEnv::Home() + "registered.stop";
    std::remove(stop.c_str());
    BackgroundChild client = StartBackgroundChild(
        {"sh", "-c", "echo ready; exec \"$0\" wait \"$1\"",
         EnvOr("VRN_BIN_DIR", "bin") + "/../tests/ui_test_client", stop});
    QVERIFY(client.pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(AnyRegistered(ServerRegistry()), 20000);
    std::remove(EnvOr("VRN_TONE_LOG", "").c_str());
    byProcess->click();
    QCOMPARE(CurrentSettings()->fileMode, 0u);
    QVERIFY(byThread->isChecked() && !byProcess->isChecked());
    QVERIFY(!byProcess->isEnabled() && !byThread->isEnabled());
    QVERIFY(Ctl<QCheckBox>(tracing, IDC_TRACING_UNREGISTERED_TO_PROCESS)->isEnabled());
    QCOMPARE(ReadFile(EnvOr("VRN_TONE_LOG", "")), std::string("alarm warning\n"));
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(UiTestEnv::Screenshot(d, QStringLiteral("settings_tracing_refused.png")));
    Press(d, 1);
    QCOMPARE(CurrentSettings()->fileMode, 0u);
    WriteFile(stop, "");
    QTRY_VERIFY_WITH_TIMEOUT(BackgroundChildEnded(client), 30000);
    QCOMPARE(EndBackgroundChild(&client), 0);
    StopDispatcher();
    EventSemClose(&ready);
    FreeRegistry(ServerOutput());
  }

  void EditorAndTracingShowTheSettingsAgainWhenTurnedTo() {
    VrnDialog* d = Open();
    Notebook* tabs = Tabs(d);
    auto* editor = Ctl<QLineEdit>(Page(d, PAGE_EDITOR), IDC_EDITOR_CURRENT);
    auto* format = Ctl<QLineEdit>(Page(d, PAGE_FORMATS), IDC_FORMATS_TRACE);
    auto* monitor = Ctl<QCheckBox>(Page(d, PAGE_TRACING), IDC_TRACING_MONITOR);
    tabs->setCurrentIndex(PAGE_EDITOR);
    editor->setText(QStringLiteral("not confirmed"));
    format->setText(QStringLiteral("kept $M"));
    monitor->toggle();
    tabs->setCurrentIndex(PAGE_FILES);
    tabs->setCurrentIndex(PAGE_EDITOR);
    QCOMPARE(editor->text(), QString::fromUtf8(initial.editor));
    tabs->setCurrentIndex(PAGE_TRACING);
    QCOMPARE(monitor->isChecked(), initial.traceWatch != 0);
    tabs->setCurrentIndex(PAGE_FORMATS);
    QCOMPARE(format->text(), QStringLiteral("kept $M"));  // the other pages keep edits
    Press(d, 2);
  }

  void FilesPageChooseButtons_data() {
    QTest::addColumn<unsigned>("button");
    QTest::addColumn<unsigned>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::newRow("global trace") << unsigned(IDC_FILES_GLOBAL_CHOOSE) << unsigned(IDC_FILES_GLOBAL)
                                  << "Varnel/2 - Choose trace file for Unknown" << "*.TRC";
    QTest::newRow("header") << unsigned(IDC_FILES_HEADER_CHOOSE) << unsigned(IDC_FILES_HEADER)
                            << "Varnel/2 - Header Definition File" << "*.HDR";
    QTest::newRow("footer") << unsigned(IDC_FILES_FOOTER_CHOOSE) << unsigned(IDC_FILES_FOOTER)
                            << "Varnel/2 - Footer Definition File" << "*.FTR";
  }
  void FilesPageChooseButtons() {
    QFETCH(unsigned, button);
    QFETCH(unsigned, field);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    const std::string chosen = UiTestEnv::Home() + "chosen.file";
    WriteFile(chosen, "");
    std::string askedTitle, askedFilter;
    std::optional<std::string> answer;
    SetFileDlgHook([&](const std::string& t, const std::string& f, int mustExist) {
      askedTitle = t;
      askedFilter = f;
      return mustExist ? std::nullopt : answer;
    });
    VrnDialog* d = Open();
    VrnDialog* files = Page(d, PAGE_FILES);
    auto* edit = Ctl<QLineEdit>(files, field);
    const QString before = edit->text();
    // Cancelled: the field keeps its text.
    Ctl<QPushButton>(files, button)->click();
    QCOMPARE(QString::fromStdString(askedTitle), title);
    QCOMPARE(QString::fromStdString(askedFilter), filter);
    QCOMPARE(edit->text(), before);
    // Chosen: the field shows it; the setting changes only on OK.
    answer = chosen;
    Ctl<QPushButton>(files, button)->click();
    QCOMPARE(edit->text(), QString::fromStdString(chosen));
    QCOMPARE(SavedSettings().find(chosen), std::string::npos);
    Press(d, 1);
    QVERIFY(SavedSettings().find(chosen) != std::string::npos);
  }

  // A stored value outside 1 to 65 is shown at the nearest limit and kept
  // by an OK that did not touch the field; a value the user sets is stored.
  void RefreshRateSpinLimits_data() {
    QTest::addColumn<unsigned>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("set");  // 0: the field is left alone
    QTest::addColumn<unsigned>("after");
    QTest::newRow("default") << 10u << 10 << 0 << 10u;
    QTest::newRow("0 from a damaged profile") << 0u << 1 << 0 << 0u;
    QTest::newRow("above the upper limit") << 100u << 65 << 0 << 100u;
    QTest::newRow("far above") << 4000000000u << 65 << 0 << 4000000000u;
    QTest::newRow("far above, then set") << 4000000000u << 65 << 30 << 30u;
    QTest::newRow("set to the limit it showed") << 100u << 65 << 64 << 64u;
  }
  void RefreshRateSpinLimits() {
    QFETCH(unsigned, stored);
    QFETCH(int, shown);
    QFETCH(int, set);
    QFETCH(unsigned, after);
    Change([&](ServerSettings& s) { s.refreshRate = stored; });
    VrnDialog* d = Open();
    auto* spin = Ctl<QSpinBox>(Page(d, PAGE_DISPLAY), IDC_DISPLAY_REFRESH_SECONDS);
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 65);
    QCOMPARE(spin->value(), shown);
    if (set != 0) spin->setValue(set);
    Press(d, 1);
    QCOMPARE(CurrentSettings()->refreshRate, after);
  }

  void LanguageSelectionPostsOnlyAChange() {
    VrnDialog* d = Open();
    auto* list = Ctl<QListWidget>(Page(d, PAGE_LANGUAGE), IDC_LANGUAGE_LIST);
    QVERIFY(list->count() >= 1);
    QVERIFY(list->findItems(QStringLiteral("English"), Qt::MatchExactly).size() == 1);
    QVERIFY(list->currentItem()->isSelected());
    QCOMPARE(list->currentItem()->text(), QStringLiteral("English"));
    Press(d, 1);  // the current language again
    QCOMPARE(env.PostedCount(UM_CHANGE_LANGUAGE), 0);
    env.posted.clear();
    d = Open();
    Ctl<QListWidget>(Page(d, PAGE_LANGUAGE), IDC_LANGUAGE_LIST)->clearSelection();
    Press(d, 1);  // no line selected
    QCOMPARE(env.PostedCount(UM_CHANGE_LANGUAGE), 0);
    QCOMPARE(env.PostedCount(UM_APPLY_FONT), 1);
  }

  // Return in a page's field is the notebook's: its default button, OK.
  void ReturnInAPageIsTheNotebooksOk() {
    VrnDialog* d = Open();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    Tabs(d)->setCurrentIndex(PAGE_FORMATS);
    auto* field = Ctl<QLineEdit>(Page(d, PAGE_FORMATS), IDC_FORMATS_DATE);
    field->setText(QStringLiteral("DD/MM/YY"));
    field->setFocus();
    QPointer<VrnDialog> open(d);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(open.isNull());
    QCOMPARE(QString::fromUtf8(CurrentSettings()->dateFormat), QStringLiteral("DD/MM/YY"));
  }

  void EscInsideAPageIsIgnored() {
    QPointer<VrnDialog> d = Open();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    Tabs(d)->setCurrentIndex(PAGE_FORMATS);
    auto* field = Ctl<QLineEdit>(Page(d, PAGE_FORMATS), IDC_FORMATS_TRACE);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(d && d->isVisible());
    // The notebook's own Cancel cancels.
    QTest::mouseClick(Ctl<QPushButton>(d, 2), Qt::LeftButton);
    QTRY_VERIFY(d.isNull());
  }

  void HelpOnTheSettingsPanelFromEveryPage() {
    const QString helpDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/varnel/help");
    const std::string saved = helpFileName;
    const std::string doc = UiTestEnv::Home() + "notebook_help.html";
    WriteFile(doc, "<html><body><section id=\"panel-11739\"><h1>Settings</h1></section>"
                   "<section id=\"panel-11000\"><h1>Main</h1></section></body></html>\n");
    QVERIFY(QDir().mkpath(helpDir));
    std::snprintf(helpFileName, sizeof helpFileName, "%s",
                  QDir(helpDir).relativeFilePath(QString::fromStdString(doc)).toUtf8().constData());
    InitHelp();
    QVERIFY(HaveHelp());
    VrnDialog* d = Open();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // A control of each page whose own panel the document lacks.
    const unsigned controls[SETTINGS_PAGE_COUNT] = {IDC_FILES_GLOBAL,    IDC_EDITOR_CURRENT,
                                                    IDC_FORMATS_TRACE,   IDC_TRACING_SOURCE_CHANGES,
                                                    IDC_LANGUAGE_LIST,   IDC_DISPLAY_MANUAL_REFRESH};
    for (int n = 0; n < SETTINGS_PAGE_COUNT; ++n) {
      Tabs(d)->setCurrentIndex(n);
      QWidget* control = Page(d, SettingsPage(n))->Control(controls[n]);
      d->activateWindow();
      control->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), control);
      QTest::keyClick(control, Qt::Key_F1);
      QCOMPARE(ShownHelpPanel(), 11739u);
    }
    Press(d, 2);
    QVERIFY(env.boxes.empty());
    DestroyHelp();
    std::snprintf(helpFileName, sizeof helpFileName, "%s", saved.c_str());
  }

  void FontStrings_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 8 << "Courier" << 0 << "8.Courier";
    QTest::newRow("underscore and bold")
        << 10 << "Helvetica" << int(FONT_SEL_BOLD | FONT_SEL_UNDERSCORE) << "10.Helvetica.Underscore.Bold";
    QTest::newRow("every flag in its order")
        << 12 << "Courier" << 0x3B << "12.Courier.Italic.Underscore.Strikeout.Bold.Outline";
    QTest::newRow("cut to 255") << 9 << QString(300, QLatin1Char('F')) << 1
                                << QStringLiteral("9.") + QString(253, QLatin1Char('F'));
  }
  void FontStrings() {
    QFETCH(int, points);
    QFETCH(QString, face);
    QFETCH(int, flags);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FontString(points, face.toStdString(), uint16_t(flags))), text);
  }

  void FontDialogFillsTheFieldAndOkTakesIt() {
    Change([](ServerSettings& s) {
      std::snprintf(s.fontName, sizeof s.fontName, "%s", "Helvetica");
      s.fontSize = 10 * 65536;
      s.fontFlags = FONT_SEL_BOLD;
    });
    QFont shown;
    std::optional<QFont> answer;
    SetFontDialogHook([&](const QFont& start) {
      shown = start;
      return answer;
    });
    VrnDialog* d = Open();
    VrnDialog* display = Page(d, PAGE_DISPLAY);
    auto* field = Ctl<QLineEdit>(display, IDC_DISPLAY_FONT);
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->text(), QString::fromUtf8(initial.fontString));
    // Cancelled: nothing changes.
    Ctl<QPushButton>(display, IDC_DISPLAY_FONT_CHOOSE)->click();
    QCOMPARE(shown.family(), QStringLiteral("Helvetica"));
    QCOMPARE(shown.pointSize(), 10);
    QVERIFY(shown.bold() && !shown.italic());
    QCOMPARE(field->text(), QString::fromUtf8(initial.fontString));
    QCOMPARE(std::string(CurrentSettings()->fontName), std::string("Helvetica"));
    // Courier, 12 points, italic and bold.
    QFont courier(QStringLiteral("Courier"), 12);
    courier.setItalic(true);
    courier.setBold(true);
    answer = courier;
    Ctl<QPushButton>(display, IDC_DISPLAY_FONT_CHOOSE)->click();
    QCOMPARE(field->text(), QStringLiteral("12.Courier.Italic.Bold"));
    QCOMPARE(std::string(CurrentSettings()->fontName), std::string("Courier"));  // at once
    QCOMPARE(std::string(CurrentSettings()->fontString), std::string(initial.fontString));
    Press(d, 1);
    const auto s = CurrentSettings();
    QCOMPARE(std::string(s->fontString), std::string("12.Courier.Italic.Bold"));
    QCOMPARE(s->fontSize, 10 * 65536);
    QCOMPARE(s->fontFlags, uint16_t(FONT_SEL_BOLD));
    // 11129 applies it to the view.
    QTRY_COMPARE(env.window->View()->font().pointSize(), 12);
    QVERIFY(env.window->View()->font().italic());
    // Without a display and without an answer the dialog counts as cancelled.
    SetFontDialogHook({});
    QVERIFY(!ChooseDisplayFont(env.window));
  }

  // The dispatcher reads the settings on its own thread while OK puts a new
  // template in force: every line is wholly old or wholly new.
  void OkWhileAClientFloods() {
    Change([](ServerSettings& s) {
      std::snprintf(s.format, sizeof s.format, "%s", "OLD $M [$I]");
      std::snprintf(s.timeFormat, sizeof s.timeFormat, "%s", "hh.mm.ss.tt");
      s.traceWatch = 1;
    });
    EventSem ready;
    QCOMPARE(EventSemCreate(VRN_SEM_NAME, &ready), int(SEM_OK));
    QVERIFY(StartDispatcher(&ready));
    PostWindowReady();
    const std::string file = UiTestEnv::Home() + "flood.trc";
    const std::string stop = UiTestEnv::Home() + "flood.stop";
    std::remove(stop.c_str());  // left by an earlier run
    BackgroundChild client = StartBackgroundChild(
        {"sh", "-c", "echo ready; exec \"$0\" flood \"$1\" \"$2\"",
         EnvOr("VRN_BIN_DIR", "bin") + "/../tests/ui_test_client", file, stop});
    QVERIFY(client.pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(file).find("OLD flood-") != std::string::npos, 20000);
    VrnDialog* d = Open();
    Ctl<QLineEdit>(Page(d, PAGE_FORMATS), IDC_FORMATS_TRACE)->setText(QStringLiteral("NEW $M <$I>"));
    Ctl<QLineEdit>(Page(d, PAGE_FORMATS), IDC_FORMATS_TIME)->setText(QStringLiteral("hh-mm"));
    Press(d, 1);
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(file).find("NEW flood-") != std::string::npos, 20000);
    WriteFile(stop, "");
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(file).find("NEW flood done") != std::string::npos, 60000);
    // Its last line is in the file before the client has ended: let it end
    // (EndBackgroundChild kills a child that still runs).
    QTRY_VERIFY_WITH_TIMEOUT(BackgroundChildEnded(client), 30000);
    QCOMPARE(EndBackgroundChild(&client), 0);
    StopDispatcher();
    EventSemClose(&ready);

    const QRegularExpression oldLine(QStringLiteral("^OLD flood-(\\d+) \\[\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\]$"));
    const QRegularExpression newLine(QStringLiteral("^NEW flood-(\\d+) <\\d\\d-\\d\\d>$"));
    int olds = 0, news = 0;
    for (const std::string& l : ReadLines(file)) {
      if (l.find("flood-") == std::string::npos) continue;
      const QString line = QString::fromStdString(l);
      QRegularExpressionMatch m = oldLine.match(line);
      if (m.hasMatch()) {
        QVERIFY2(news == 0, qPrintable(line));  // no old line after a new one
        ++olds;
      } else {
        m = newLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        ++news;
      }
      QCOMPARE(m.captured(1).toInt(), olds + news - 1);  // every line, in order
    }
    QVERIFY(olds > 0 && news > 0);
    // The view shows the new template too (the client's last line; the
    // removal of the client, which ended without stopping, follows it).
    env.window->View()->Drain();
    const int count = env.window->View()->LineCount();
    QVERIFY(count > 0);
    int done = -1;
    for (int i = 0; i < count; ++i)
      if (env.window->View()->LineText(i).startsWith(QStringLiteral("NEW flood done "))) done = i;
    QVERIFY(done >= 0);
  }
};

QTEST_MAIN(SettingsNotebookTest)
#include "settings_notebook_test.moc"
