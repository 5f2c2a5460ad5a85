// Changing the language at run time, with the English module and a module of
// the tests whose every text is marked with brackets: the question, the
// answer No, a module that cannot be loaded, and after Yes the title, menus,
// keys, dialogs and boxes of the new module, with the dialogs open at that
// moment keeping theirs, and "LANGUAGE" saved by Save options.
#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "dialog_loader.h"
#include "exit_dialog.h"
#include "global_trace.h"
#include "help.h"
#include "language_state.h"
#include "main_window.h"
#include "message_box.h"
#include "notebook.h"
#include "resource_module.h"
#include "running_processes.h"
#include "settings.h"
#include "settings_notebook.h"
#include "test_files.h"
#include "ui_events.h"
#include "ui_test_env.h"
#include "vrn_resource_ids.h"

namespace {

constexpr uint16_t ENGLISH = 0;
constexpr uint16_t MARKED = 1;

// A module folder holding the English module and the marked one.
bool MakeModuleFolder() {
  const std::string dir = EnvOr("VRN_TEST_DIR", "/tmp") + "/modules";
  mkdir(dir.c_str(), 0700);
  const std::string english = EnvOr("VRN_LIB_DIR", "lib") + "/varnel/libvrnrscgb.so";
  const std::string marked = std::string(VRN_MARKED_MODULE_DIR) + "/libvrnrscmk.so";
  for (const auto& [from, name] : {std::pair{english, "/libvrnrscgb.so"}, std::pair{marked, "/libvrnrscmk.so"}}) {
    unlink((dir + name).c_str());  // from an earlier run
    if (symlink(from.c_str(), (dir + name).c_str()) != 0) return false;
  }
  return setenv("VRN_MODULE_DIR", dir.c_str(), 1) == 0;
}

}  // namespace

class LanguageChangeTest : public QObject {
  Q_OBJECT

  UiTestEnv env;
  const ResourceModule* english = nullptr;

  // The notebook's OK with language `index` selected; the 11128 it posts is
  // handled before this returns.
  void ChooseInNotebook(uint16_t index) {
    VrnDialog* d = env.OpenByCommand(IDM_DEFAULT_SETTINGS, IDD_SETTINGS);
    QVERIFY(d);
    auto* list = SettingsNotebookPage(d, PAGE_LANGUAGE)->ControlAs<QListWidget>(IDC_LANGUAGE_LIST);
    list->setCurrentRow(index);
    d->SendCommand(1);
    QCoreApplication::processEvents();
  }

  QString Title() const { return env.window->windowTitle(); }
  QString MenuText(unsigned id) const { return env.window->MenuItem(id)->text(); }

 private slots:
  void initTestCase() {
    QVERIFY(MakeModuleFolder());
    QVERIFY2(env.Start('E'), env.failure.c_str());
    english = CurrentResources();
    SetProcessSnapshotHook([](std::vector<ProcessInfo>* out) {
      ProcessInfo p;
      p.pid = 4711;
      p.threads = 2;
      p.name = "target";
      p.nameKnown = true;
      *out = {p};
      return true;
    });
  }
  void cleanupTestCase() {
    SetProcessSnapshotHook({});
    DestroyHelp();
    env.Stop();
  }
  void init() {
    env.boxes.clear();
    env.posted.clear();
  }

  void BothLanguagesListed() {
    QCOMPARE(int(languageCount), 2);
    QCOMPARE(QString::fromUtf8(languageList[ENGLISH]), QStringLiteral("English"));
    QCOMPARE(QString::fromUtf8(languageList[MARKED]), QStringLiteral("English (marked)"));
    QCOMPARE(languageIndex, ENGLISH);
  }

  void AnsweredNoChangesNothing() {
    env.answer = MBID_NO;
    ChooseInNotebook(MARKED);
    QCOMPARE(env.PostedCount(UM_CHANGE_LANGUAGE), 1);
    for (const auto& p : env.posted)
      if (p.first == UM_CHANGE_LANGUAGE) QCOMPARE(p.second, static_cast<unsigned long>(MARKED));
    QCOMPARE(int(env.boxes.size()), 1);
    QCOMPARE(env.boxes[0].text, std::string("Change language from  \nEnglish   \nto  \nEnglish (marked) ?"));
    QCOMPARE(env.boxes[0].title, std::string("Varnel/2 - Language"));
    QCOMPARE(env.boxes[0].style, unsigned(MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE));
    QCOMPARE(CurrentResources(), english);
    QCOMPARE(CurrentSettings()->language, 'E');
    QCOMPARE(languageIndex, ENGLISH);
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
    QCOMPARE(MenuText(IDM_FILE), QStringLiteral("&File"));
  }

  void ModuleThatCannotBeLoadedKeepsTheOld() {
    env.answer = MBID_YES;
    std::remove(EnvOr("VRN_TONE_LOG", "").c_str());
    QCoreApplication::postEvent(env.window, new VrnEvent(UM_CHANGE_LANGUAGE, 7));
    QTRY_COMPARE(int(env.boxes.size()), 1);
    QCOMPARE(ReadFile(EnvOr("VRN_TONE_LOG", "")), std::string("alarm error\n"));
    QCOMPARE(CurrentResources(), english);
    QCOMPARE(CurrentSettings()->language, 'E');
    QCOMPARE(languageIndex, ENGLISH);
  }

  void SwitchToTheMarkedModule() {
    // Open now, so it keeps its texts.
    QPointer<VrnDialog> before = env.OpenByCommand(IDM_RUNNING_PROCESSES, IDD_RUNNING_PROCESSES);
    QVERIFY(before);
    // The title is rebuilt by the global tracing state.
    env.window->Command(IDM_GLOBAL_TRACE_ONOFF);
    QVERIFY(GetGlobalTrace(ServerOutput()).globalTraceOn);
    env.answer = MBID_YES;
    ChooseInNotebook(MARKED);
    QCOMPARE(int(env.boxes.size()), 1);
    QVERIFY(CurrentResources() != english);
    QCOMPARE(ResModuleInfo(CurrentResources())->letter, 'M');
    QCOMPARE(CurrentSettings()->language, 'M');
    QCOMPARE(languageIndex, MARKED);
    QCOMPARE(Title(), QStringLiteral("[Varnel/2      Tracing On [ ..\\vrn_trc.trc]]"));
    QVERIFY(HaveHelp());
    // Menus and their keys.
    QCOMPARE(MenuText(IDM_FILE), QStringLiteral("[&File]"));
    QCOMPARE(MenuText(IDM_EXIT), QStringLiteral("[E&xit]\tF3"));
    QVERIFY(env.window->IsMenuItemChecked(IDM_GLOBAL_TRACE_ONOFF));
    QVERIFY(!env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));  // its dialog is still open
    env.window->Command(IDM_GLOBAL_TRACE_CLOSE);
    QCOMPARE(Title(), QStringLiteral("[Varnel/2]"));
    // The dialog open at the change keeps its texts.
    QCOMPARE(before->windowTitle(), QStringLiteral("Varnel/2 - Running Processes"));
    QCOMPARE(before->ControlAs<QLabel>(IDC_RP_HEADER)->text(), QStringLiteral("Pid  Thrds Name"));
    before->SendCommand(2);
    // Dialogs and boxes made afterwards come from the new module.
    VrnDialog* after = env.OpenByCommand(IDM_RUNNING_PROCESSES, IDD_RUNNING_PROCESSES);
    QVERIFY(after);
    QCOMPARE(after->windowTitle(), QStringLiteral("[Varnel/2 - Running Processes]"));
    auto* list = after->ControlAs<QListWidget>(IDC_RP_LIST);
    QTRY_COMPARE(list->count(), 1);
    QCOMPARE(after->ControlAs<QLabel>(IDC_RP_COUNT)->text(), QStringLiteral("[Processes : 1]"));
    env.boxes.clear();
    env.answer = MBID_NO;
    after->SendCommand(IDC_RP_KILL);
    QCOMPARE(int(env.boxes.size()), 1);
    QCOMPARE(env.boxes[0].text, std::string("[Kill process target (4711) ?]"));
    QCOMPARE(env.boxes[0].title, std::string("[Varnel/2 - Kill process]"));
    QVERIFY(UiTestEnv::Screenshot(after, QStringLiteral("running_processes_marked.png")));
    after->SendCommand(2);
    VrnDialog* exitDialog = ShowExitDialog(env.window);
    QCOMPARE(exitDialog->windowTitle(), QStringLiteral("[Varnel/2 - Exit]"));
    exitDialog->SendCommand(2);
    VrnDialog* notebook = env.OpenByCommand(IDM_DEFAULT_SETTINGS, IDD_SETTINGS);
    QCOMPARE(notebook->windowTitle(), QStringLiteral("[Varnel/2 - Settings]"));
    auto* tabs = dynamic_cast<Notebook*>(notebook->Control(IDC_SET_NOTEBOOK));
    QCOMPARE(tabs->tabText(PAGE_FILES), QStringLiteral("[Files]"));
    QCOMPARE(tabs->StatusText(PAGE_FILES), QStringLiteral("[Trace file names]"));
    notebook->SendCommand(2);
    // Save options stores the new letter.
    env.window->Command(IDM_SAVE_OPTIONS);
    QVERIFY(ReadFile(CurrentSettings()->profilePath).find("\nLANGUAGE=#4D\n") != std::string::npos);
  }

  void SameLanguageAgainOffersNothing() {
    ChooseInNotebook(MARKED);
    QCOMPARE(env.PostedCount(UM_CHANGE_LANGUAGE), 0);
    QVERIFY(env.boxes.empty());
  }

  void BackToEnglish() {
    env.answer = MBID_YES;
    ChooseInNotebook(ENGLISH);
    QCOMPARE(int(env.boxes.size()), 1);
    QCOMPARE(env.boxes[0].text, std::string("[Change language from  \nEnglish (marked)   \nto  \nEnglish ?]"));
    QCOMPARE(CurrentResources(), english);
    QCOMPARE(CurrentSettings()->language, 'E');
    QCOMPARE(Title(), QStringLiteral("Varnel/2"));
    QCOMPARE(MenuText(IDM_FILE), QStringLiteral("&File"));
  }
};

QTEST_MAIN(LanguageChangeTest)
#include "language_change_test.moc"
