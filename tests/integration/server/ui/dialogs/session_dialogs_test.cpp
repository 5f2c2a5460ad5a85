// The Start Sessions and Manage Sessions dialogs on the real window and core:
// programs really start in child sessions, their end reaches the window as
// the session-terminated box, and Kill really ends them.
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <signal.h>
#include <sys/stat.h>

#include "dialog_loader.h"
#include "dialog_registry.h"
#include "live_server.h"
#include "main_window.h"
#include "registration.h"
#include "registry.h"
#include "session.h"
#include "settings.h"
#include "test_files.h"
#include "test_settings.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

std::string Gate(const char* name) { return HomeFile(std::string("gate-") + name); }

std::string Client() {
  const char* bin = std::getenv("VRN_TEST_BIN_DIR");
  return std::string(bin ? bin : ".") + "/core_client";
}

struct StartControls {
  VrnDialog* dialog = nullptr;
  QLineEdit* program = nullptr;
  QLineEdit* parameters = nullptr;
  QLineEdit* name = nullptr;
};

struct ManageControls {
  VrnDialog* dialog = nullptr;
  QListWidget* list = nullptr;
  QPushButton* select = nullptr;
  QPushButton* kill = nullptr;
};

QString Ended(const SessionCopy& s, int code) {
  return QStringLiteral("%1 (PID : %2) : Session terminated, return code %3")
      .arg(QString::fromStdString(s.title))
      .arg(s.pid)
      .arg(code);
}

}  // namespace

class SessionDialogsTest : public QObject {
  Q_OBJECT

  LiveServer live;

  StartControls OpenStart() {
    StartControls c;
    c.dialog = live.Open(IDM_START_SESSIONS, IDD_START_SESSIONS);
    if (!c.dialog) return c;
    c.program = c.dialog->ControlAs<QLineEdit>(IDC_START_PROGRAM);
    c.parameters = c.dialog->ControlAs<QLineEdit>(IDC_START_PARAMETERS);
    c.name = c.dialog->ControlAs<QLineEdit>(IDC_START_SESSION_NAME);
    return c;
  }
  ManageControls OpenManage() {
    ManageControls c;
    c.dialog = live.Open(IDM_MANAGE_SESSIONS, IDD_MANAGE_SESSIONS);
    if (!c.dialog) return c;
    c.list = c.dialog->ControlAs<QListWidget>(IDC_MS_LIST);
    c.select = c.dialog->ControlAs<QPushButton>(IDC_MS_SELECT);
    c.kill = c.dialog->ControlAs<QPushButton>(IDC_MS_KILL);
    return c;
  }
  void Fill(const StartControls& c, const std::string& program, const std::string& parameters,
            const std::string& name) {
    c.program->setText(QString::fromStdString(program));
    c.parameters->setText(QString::fromStdString(parameters));
    c.name->setText(QString::fromStdString(name));
  }
  // The boxes shown, as texts.
  QStringList Boxes() const {
    QStringList texts;
    for (const ShownBox& b : live.boxes) texts << QString::fromStdString(b.text);
    return texts;
  }
  void Focus(QWidget* dialog, QWidget* field) {
    dialog->activateWindow();
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
  }

 private slots:
  void initTestCase() { QVERIFY(live.Start()); }
  void cleanupTestCase() { live.Stop(); }

  void init() {
    live.boxes.clear();
    live.answer = nullptr;
    live.fileChoice.reset();
    live.fileDialogs.clear();
  }

  // Every session of a case has ended: the dialogs close, the registry is
  // emptied for the next case.
  void cleanup() {
    for (unsigned id : {IDD_START_SESSIONS, IDD_START_SESSIONS, IDD_MANAGE_SESSIONS})
      if (VrnDialog* d = LiveServer::OpenDialog(id)) d->SendCommand(2);
    // A case that failed may leave its sessions running.
    const bool ended = QTest::qWaitFor([] { return SessionCount() == 0; }, 10000);
    for (const SessionCopy& s : CopySessions()) SessionStop(s.sessionId);
    QTRY_COMPARE(SessionCount(), 0);
    QVERIFY(ended);
    QVERIFY(live.Settle());
    FreeRegistry(ServerOutput());
  }

  void StartNeedsAProgramAndASessionName() {
    StartControls c = OpenStart();
    QVERIFY(c.dialog);
    QVERIFY(QTest::qWaitForWindowExposed(c.dialog));
    QVERIFY(!live.window->IsMenuItemEnabled(IDM_START_SESSIONS));
    for (QLineEdit* field : {c.program, c.parameters, c.name}) QCOMPARE(field->maxLength(), 256);
    Focus(c.dialog, c.parameters);
    c.dialog->SendCommand(IDC_START_START);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.program));
    c.program->setText(QStringLiteral("/bin/true"));
    Focus(c.dialog, c.parameters);
    c.dialog->SendCommand(IDC_START_START);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.name));
    QCOMPARE(SessionCount(), 0);
    QVERIFY(live.boxes.empty());
    QVERIFY(!live.window->IsMenuItemEnabled(IDM_START_SESSIONS));
    c.dialog->SendCommand(2);
    QVERIFY(live.window->IsMenuItemEnabled(IDM_START_SESSIONS));
  }

  // Manage Sessions follows the starts; the fields stay, so Start again
  // starts the same program once more; the item is enabled again, so a
  // second Start Sessions dialog can open beside the first.
  void StartTwiceAndManageFollows() {
    ManageControls m = OpenManage();
    QVERIFY(m.dialog);
    QVERIFY(!live.window->IsMenuItemEnabled(IDM_MANAGE_SESSIONS));
    QVERIFY(live.window->sessionsDialogOpen.load());
    QCOMPARE(m.list->count(), 0);
    QVERIFY(!m.select->isEnabled() && !m.kill->isEnabled());

    const std::string gate = Gate("twice");
    StartControls c = OpenStart();
    Fill(c, Client(), "wait=" + gate, "Waiter");
    c.dialog->SendCommand(IDC_START_START);
    QCOMPARE(SessionCount(), 1);
    QVERIFY(live.window->IsMenuItemEnabled(IDM_START_SESSIONS));
    QCOMPARE(c.program->text(), QString::fromStdString(Client()));
    QCOMPARE(c.parameters->text(), QString::fromStdString("wait=" + gate));
    QCOMPARE(c.name->text(), QStringLiteral("Waiter"));
    QTRY_COMPARE(m.list->count(), 1);
    c.dialog->SendCommand(IDC_START_START);
    QTRY_COMPARE(m.list->count(), 2);
    const std::vector<SessionCopy> sessions = CopySessions();
    QCOMPARE(sessions.size(), std::size_t(2));
    QVERIFY(sessions[0].pid != sessions[1].pid);
    for (int i = 0; i < 2; ++i)
      QCOMPARE(m.list->item(i)->text(), QStringLiteral("Waiter (PID : %1)").arg(sessions[i].pid));
    QCOMPARE(m.list->currentRow(), 0);
    QVERIFY(m.select->isEnabled() && m.kill->isEnabled());
    m.select->click();  // no window system here: nothing happens
    QVERIFY(live.boxes.empty());

    live.window->Command(IDM_START_SESSIONS);
    int startDialogs = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<VrnDialog*>(w); d && d->isVisible() && d->TemplateId() == IDD_START_SESSIONS)
        ++startDialogs;
    QCOMPARE(startDialogs, 2);
    QVERIFY(QTest::qWaitForWindowExposed(m.dialog));
    QVERIFY(LiveServer::Screenshot(m.dialog, QStringLiteral("manage_sessions_dialog.png")));
    QVERIFY(LiveServer::Screenshot(c.dialog, QStringLiteral("start_sessions_dialog.png")));

    Release(gate);
    QTRY_COMPARE(live.boxes.size(), std::size_t(2));
    QVERIFY(Boxes().contains(Ended(sessions[0], 0)));
    QVERIFY(Boxes().contains(Ended(sessions[1], 0)));
    QTRY_COMPARE(m.list->count(), 0);
    QVERIFY(!m.select->isEnabled() && !m.kill->isEnabled());
    m.dialog->SendCommand(2);
    QVERIFY(live.window->IsMenuItemEnabled(IDM_MANAGE_SESSIONS));
    QVERIFY(!live.window->sessionsDialogOpen.load());
  }

  void TheEndShowsTheResultCode_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("code");
    QTest::newRow("no parameters, ends well") << QStringLiteral("/bin/true") << 0;
    QTest::newRow("no parameters, fails") << QStringLiteral("/bin/false") << 1;
  }

  void TheEndShowsTheResultCode() {
    QFETCH(QString, program);
    QFETCH(int, code);
    StartControls c = OpenStart();
    Fill(c, program.toStdString(), "", "Plain");
    c.dialog->SendCommand(IDC_START_START);
    QTRY_COMPARE(live.boxes.size(), std::size_t(1));
    QVERIFY2(Boxes()[0].startsWith(QStringLiteral("Plain (PID : ")), qPrintable(Boxes()[0]));
    QVERIFY2(Boxes()[0].endsWith(QStringLiteral(" : Session terminated, return code %1").arg(code)),
             qPrintable(Boxes()[0]));
    QCOMPARE(live.boxes[0].title, std::string("Varnel/2 - Message"));
  }

  // Kill is offered until the program registers; afterwards it does nothing
  // here (the process is killed from Processes & Threads), Select still works.
  void KillOnlyBeforeTheProgramRegisters() {
    const std::string g1 = Gate("register1"), g2 = Gate("register2");
    StartControls c = OpenStart();
    Fill(c, Client(), "wait=" + g1 + " reg=Registered wait=" + g2, "Later");
    c.dialog->SendCommand(IDC_START_START);
    ManageControls m = OpenManage();
    QCOMPARE(m.list->count(), 1);
    QVERIFY(m.kill->isEnabled() && m.select->isEnabled());
    Release(g1);
    QTRY_VERIFY(!m.kill->isEnabled());
    QVERIFY(m.select->isEnabled());
    const SessionCopy session = CopySessions().at(0);
    QVERIFY(!session.unregistered);
    m.dialog->SendCommand(IDC_MS_KILL);
    QCOMPARE(m.list->count(), 1);
    Release(g2);
    // A registered program that ends without saying so: its registrations go
    // with the session, and the box has its real code (a kill above would
    // have made it 128 + SIGKILL).
    QTRY_COMPARE(Boxes(), QStringList{Ended(session, 0)});
    QTRY_COMPARE(m.list->count(), 0);
    if (!QTest::qWaitFor([] { return CopyEntries(EntryTable::Processes).empty(); }, 5000)) {
      const auto left = CopyEntries(EntryTable::Processes);
      QFAIL(qPrintable(QString::fromStdString(left[0].name) + " " + QString::number(left[0].key.pid) +
                       " session " + QString::number(session.pid) + "\n" + live.ViewLines().join('\n')));
    }
  }

  // Kill ends the session at once, without a question; the line goes when
  // the end has been handled, and the box shows 128 + SIGKILL.
  void KillEndsTheSessionWithoutAsking() {
    StartControls c = OpenStart();
    Fill(c, Client(), "wait=" + Gate("never"), "Killme");
    c.dialog->SendCommand(IDC_START_START);
    ManageControls m = OpenManage();
    QCOMPARE(m.list->count(), 1);
    const SessionCopy session = CopySessions().at(0);
    m.kill->click();
    QVERIFY(live.boxes.empty());
    QCOMPARE(m.list->count(), 1);
    QTRY_COMPARE(Boxes(), QStringList{Ended(session, 128 + SIGKILL)});
    QTRY_COMPARE(m.list->count(), 0);
  }

  void AProgramThatCannotStart() {
    StartControls c = OpenStart();
    QVERIFY(QTest::qWaitForWindowExposed(c.dialog));
    Fill(c, HomeFile("no-such-program"), "a b", "Broken");
    Focus(c.dialog, c.name);
    c.dialog->SendCommand(IDC_START_START);
    QCOMPARE(Boxes(), QStringList{QStringLiteral("Error starting program Broken...")});
    QCOMPARE(live.boxes[0].title, std::string("Varnel/2 - Start session"));
    QCOMPARE(live.boxes[0].style & (MB_BUTTONS | MB_ICONS), unsigned(MB_OK | MB_WARNING));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.program));
    QCOMPARE(c.program->text(), QString::fromStdString(HomeFile("no-such-program")));
    QCOMPARE(c.parameters->text(), QStringLiteral("a b"));
    QCOMPARE(c.name->text(), QStringLiteral("Broken"));
    QVERIFY(!live.window->IsMenuItemEnabled(IDM_START_SESSIONS));
    QCOMPARE(SessionCount(), 0);
  }

  // With a full session table the overflow notice says it, not 11411; the
  // editor, an independent session, is refused the same way.
  void AFullSessionTable() {
    for (uint32_t i = 0; i < MAX_SESSIONS; ++i) RecordSession(ServerRegistry(), 60000 + i, 0x7FFF0000u + i, "Filler");
    const std::string editorRan = HomeFile("editor-ran");
    WriteFile(HomeFile("editor.sh"), "#!/bin/sh\ntouch " + editorRan + "\n");
    chmod(HomeFile("editor.sh").c_str(), 0755);
    ChangeSettings([](ServerSettings& s) { SetText(s.editor, HomeFile("editor.sh")); });
    StartControls c = OpenStart();
    Fill(c, "/bin/true", "", "One too many");
    c.dialog->SendCommand(IDC_START_START);
    QTRY_COMPARE(Boxes(), QStringList{QStringLiteral("Error, too many registered sessions...")});
    live.window->Command(IDM_EDIT_HEADER);
    QTRY_COMPARE(live.boxes.size(), std::size_t(2));
    QCOMPARE(Boxes()[1], QStringLiteral("Error, too many registered sessions..."));
    QCOMPARE(live.boxes[1].title, std::string("Varnel/2 - Overflow Error"));
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(editorRan)));
    FreeRegistry(ServerOutput());
  }

  // The way a new user goes: vrndemo runs on its sample script in a session,
  // Manage Sessions lists it until it ends; meanwhile F8 shows its threads,
  // Monitor off for one keeps its lines out of the view from then on, Trace
  // On off for another stops its file; the end box shows its code.
  void ADemoRunFollowedFromTheDialogs() {
    const std::string script = std::string(std::getenv("VRN_SOURCE_DIR")) + "/sample/scripts/TEST.SPT";
    WriteFile(HomeFile("regtest.cmd"), "");  // Worker4's ":REGISTERRUN" runs it
    StartControls c = OpenStart();
    Fill(c, "vrndemo", script, "Demo");
    c.dialog->SendCommand(IDC_START_START);
    QCOMPARE(SessionCount(), 1);
    const SessionCopy session = CopySessions().at(0);
    ManageControls m = OpenManage();
    QCOMPARE(m.list->item(0)->text(), QStringLiteral("Demo (PID : %1)").arg(session.pid));

    VrnDialog* pt = live.Open(IDM_PROCESSES_THREADS, IDD_PROCESSES_THREADS);
    QVERIFY(pt);
    auto* list = pt->ControlAs<QListWidget>(IDC_PT_LIST);
    auto row = [&](const QString& name) {
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(name + QStringLiteral(" (PID : "))) return i;
      return -1;
    };
    // Both workers registered and hold their files; a refresh may still
    // be on its way, so no events are handled from the selection to the click.
    auto holdsFile = [](const char* name) {
      for (const EntryCopy& e : CopyEntries(EntryTable::Threads))
        if (e.name == name && e.fileOpen) return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdsFile("Worker2") && holdsFile("Worker4"), 20000);
    QTRY_VERIFY(row(QStringLiteral("Worker2")) >= 0 && row(QStringLiteral("Worker4")) >= 0);
    list->setCurrentRow(row(QStringLiteral("Worker2")));
    auto* monitor = pt->ControlAs<QCheckBox>(IDC_PT_MONITOR);
    QVERIFY(monitor->isChecked());
    monitor->click();
    list->setCurrentRow(row(QStringLiteral("Worker4")));
    auto* traceOn = pt->ControlAs<QCheckBox>(IDC_PT_TRACE_ON);
    QVERIFY(traceOn->isChecked());
    traceOn->click();
    for (const EntryCopy& e : CopyEntries(EntryTable::Threads)) {
      if (e.name == "Worker2") QVERIFY(!e.monitor);
      if (e.name == "Worker4") QVERIFY(!e.traceOn && e.fileOpen);
    }
    // Its trace lines; the registry's notices about it are shown whatever
    // its Monitor says.
    auto worker2Traces = [&] {
      QStringList lines = live.ViewLines().filter(QStringLiteral("Worker2 ("));
      lines.removeIf([](const QString& l) { return l.endsWith(QStringLiteral("> Thread removed")); });
      return lines;
    };
    const QStringList worker2Lines = worker2Traces();
    const std::size_t worker4Lines = ReadLines(HomeFile("worker4.trc")).size();

    QTRY_VERIFY_WITH_TIMEOUT(!Boxes().isEmpty(), 60000);
    QCOMPARE(Boxes(), QStringList{Ended(session, 0)});
    QTRY_COMPARE(m.list->count(), 0);
    QCOMPARE(worker2Traces(), worker2Lines);
    QVERIFY(live.ViewLines().filter(QStringLiteral("Worker4 (")).size() > 3);  // still shown
    QCOMPARE(ReadLines(HomeFile("worker4.trc")).size(), worker4Lines);
    QVERIFY(LinesWith(CurrentSettings()->traceName, "Worker4 (").size() > LinesWith(HomeFile("worker4.trc"), "Worker4 (").size());
    pt->SendCommand(2);
  }

  // Only an existing program is taken; a path fills the field up to its 256
  // characters, and a longer one is refused with a message box.
  void ChooseOffersExecutableFiles() {
    const std::string text = HomeFile("notes.txt"), program = HomeFile("program.sh");
    WriteFile(text, "not a program\n");
    WriteFile(program, "#!/bin/sh\n");
    chmod(program.c_str(), 0755);
    const auto programAt = [&](std::size_t length) {
      std::string dir = HomeFile("p");
      mkdir(dir.c_str(), 0700);
      while (dir.size() + 110 < length) {
        dir += "/" + std::string(100, 'd');
        mkdir(dir.c_str(), 0700);
      }
      const std::string path = dir + "/" + std::string(length - dir.size() - 1, 'x');
      WriteFile(path, "#!/bin/sh\n");
      chmod(path.c_str(), 0755);
      return path;
    };
    const std::string longest = programAt(256), tooLong = programAt(257);
    StartControls c = OpenStart();
    c.program->setText(QStringLiteral("typed"));
    const struct {
      std::optional<std::string> choice;
      QString program;
      bool box;
    } cases[] = {{std::nullopt, QStringLiteral("typed"), false},
                 {text, QStringLiteral("typed"), false},
                 {Home(), QStringLiteral("typed"), false},
                 {HomeFile("missing"), QStringLiteral("typed"), false},
                 {tooLong, QStringLiteral("typed"), true},
                 {program, QString::fromStdString(program), false},
                 {longest, QString::fromStdString(longest), false}};
    for (const auto& k : cases) {
      live.boxes.clear();
      live.fileChoice = k.choice;
      c.dialog->SendCommand(IDC_START_CHOOSE);
      QCOMPARE(c.program->text(), k.program);
      QCOMPARE(live.boxes.size(), std::size_t(k.box ? 1 : 0));
      if (!k.box) continue;
      QCOMPARE(live.boxes[0].text, tooLong + "\n\nThis file name is too long: a name here may have at most 256 "
                                             "characters.");
      QCOMPARE(live.boxes[0].title, std::string("Varnel/2 - WARNING"));
    }
    QCOMPARE(live.fileDialogs.size(), std::size_t(7));
    QCOMPARE(live.fileDialogs[0], (std::pair<std::string, int>("*.EXE", 1)));
  }

};

QTEST_MAIN(SessionDialogsTest)
#include "session_dialogs_test.moc"
