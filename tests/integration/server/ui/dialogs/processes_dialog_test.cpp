// The Processes & Threads dialog on the real window and core, driven by real
// client processes: the list of either mode, the rules of its controls, the
// trace file commands with real files, Kill, the refresh on registrations,
// and a client that keeps registering while the dialog is worked.
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <random>
#include <set>

#include "dialog_loader.h"
#include "dialog_registry.h"
#include "live_server.h"
#include "main_window.h"
#include "registration.h"
#include "settings.h"
#include "test_files.h"
#include "test_settings.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

struct Controls {
  VrnDialog* dialog = nullptr;
  QListWidget* list = nullptr;
  QCheckBox* traceOn = nullptr;
  QCheckBox* monitor = nullptr;
  QCheckBox* append = nullptr;
  QLineEdit* file = nullptr;
  QRadioButton* threads = nullptr;
  QRadioButton* processes = nullptr;
  QPushButton* open = nullptr;
  QPushButton* close = nullptr;
  QPushButton* choose = nullptr;
  QPushButton* kill = nullptr;
};

Controls Of(VrnDialog* d) {
  Controls c;
  c.dialog = d;
  c.list = d->ControlAs<QListWidget>(IDC_PT_LIST);
  c.traceOn = d->ControlAs<QCheckBox>(IDC_PT_TRACE_ON);
  c.monitor = d->ControlAs<QCheckBox>(IDC_PT_MONITOR);
  c.append = d->ControlAs<QCheckBox>(IDC_PT_APPEND);
  c.file = d->ControlAs<QLineEdit>(IDC_PT_FILE);
  c.threads = d->ControlAs<QRadioButton>(IDC_PT_THREADS);
  c.processes = d->ControlAs<QRadioButton>(IDC_PT_PROCESSES);
  c.open = d->ControlAs<QPushButton>(IDC_PT_OPEN);
  c.close = d->ControlAs<QPushButton>(IDC_PT_CLOSE);
  c.choose = d->ControlAs<QPushButton>(IDC_PT_CHOOSE);
  c.kill = d->ControlAs<QPushButton>(IDC_PT_KILL);
  return c;
}

// Waits, handling events, until `table` holds `count` entries.
bool WaitForEntries(EntryTable table, std::size_t count) {
  QElapsedTimer waited;
  waited.start();
  while (CopyEntries(table).size() != count) {
    if (waited.elapsed() > 20000) return false;
    QTest::qWait(5);
  }
  return true;
}

std::string Gate(const char* name) { return HomeFile(std::string("gate-") + name); }

std::string Pid(pid_t pid) { return std::to_string(pid); }

// The header and footer files that the trace files get: "HEADER name",
// "FOOTER name".
void UseHeaderAndFooter() {
  WriteFile(HomeFile("pt.hdr"), "HEADER $F\n");
  WriteFile(HomeFile("pt.ftr"), "FOOTER $F\n");
  ChangeSettings([](ServerSettings& s) {
    SetText(s.header, HomeFile("pt.hdr"));
    SetText(s.footer, HomeFile("pt.ftr"));
  });
}

int Count(const std::string& file, const std::string& part) {
  return static_cast<int>(LinesWith(file, part).size());
}

// Header and footer lines alternate, starting with a header and ending with
// a footer: every opening of the file was closed exactly once.
bool OpenedAndClosedInPairs(const std::string& file, std::string* why) {
  bool open = false;
  for (const std::string& line : ReadLines(file)) {
    const bool header = line.rfind("HEADER ", 0) == 0, footer = line.rfind("FOOTER ", 0) == 0;
    if ((header && open) || (footer && !open)) {
      *why = file + ": out of turn: " + line;
      return false;
    }
    if (header || footer) open = header;
  }
  if (open) *why = file + ": no footer at its end";
  return !open;
}

}  // namespace

class ProcessesDialogTest : public QObject {
  Q_OBJECT

  LiveServer live;

  Controls OpenDialog() {
    VrnDialog* d = live.Open(IDM_PROCESSES_THREADS, IDD_PROCESSES_THREADS);
    return d ? Of(d) : Controls();
  }
  void CloseDialog(const Controls& c) {
    c.dialog->SendCommand(2);
    QTRY_VERIFY(LiveServer::OpenDialog(IDD_PROCESSES_THREADS) == nullptr);
  }
  int Row(const Controls& c, const QString& start) {
    for (int i = 0; i < c.list->count(); ++i)
      if (c.list->item(i)->text().startsWith(start)) return i;
    return -1;
  }

 private slots:
  void initTestCase() { QVERIFY(live.Start()); }
  void cleanupTestCase() { live.Stop(); }

  void init() {
    ChangeSettings([](ServerSettings& s) {
      s.fileMode = 0;
      s.traceDump = 0;
      s.traceAppend = 0;
      s.traceWatch = 1;
    });
    live.boxes.clear();
    live.answer = nullptr;
    live.fileChoice.reset();
    live.fileDialogs.clear();
  }

  // Every client of a case has ended: what it sent is handled, then the
  // registry is emptied for the next case.
  void cleanup() {
    if (VrnDialog* d = LiveServer::OpenDialog(IDD_PROCESSES_THREADS)) d->SendCommand(2);
    QVERIFY(live.Settle());
    FreeRegistry(ServerOutput());
  }

  void OpensOnTheListOfTheFileMode_data() {
    QTest::addColumn<unsigned>("fileMode");
    QTest::newRow("by thread") << 0u;
    QTest::newRow("by process") << 1u;
  }

  void OpensOnTheListOfTheFileMode() {
    QFETCH(unsigned, fileMode);
    ChangeSettings([&](ServerSettings& s) { s.fileMode = fileMode; });
    const std::string gate = Gate(QTest::currentDataTag());
    LiveClient client;
    QVERIFY(client.Start({"reg=Alpha", "@1", "reg=Beta", "@0", "wait=" + gate}));
    QVERIFY(WaitForEntries(EntryTable::Processes, 1));
    if (fileMode == 0) QVERIFY(WaitForEntries(EntryTable::Threads, 2));
    QVERIFY(live.Settle());

    QVERIFY(live.window->IsMenuItemEnabled(IDM_PROCESSES_THREADS));
    Controls c = OpenDialog();
    QVERIFY(c.dialog);
    QVERIFY(!live.window->IsMenuItemEnabled(IDM_PROCESSES_THREADS));
    QVERIFY(live.window->processesDialogOpen.load());
    QCOMPARE(live.window->processesDialog, static_cast<QWidget*>(c.dialog));
    const QString process = QStringLiteral("Alpha (PID : %1)").arg(client.pid);
    if (fileMode == 0) {
      const std::vector<EntryCopy> threads = CopyEntries(EntryTable::Threads);
      QVERIFY(c.threads->isChecked() && c.threads->isEnabled() && c.processes->isEnabled());
      QCOMPARE(c.list->count(), 2);
      QCOMPARE(c.list->item(0)->text(), QStringLiteral("Alpha (PID : %1, TID : %2)").arg(client.pid).arg(threads[0].key.tid));
      QCOMPARE(c.list->item(1)->text(), QStringLiteral("Beta (PID : %1, TID : %2)").arg(client.pid).arg(threads[1].key.tid));
      QVERIFY(!c.kill->isEnabled());
      c.processes->click();
    } else {
      QVERIFY(c.processes->isChecked() && !c.threads->isEnabled());
    }
    QCOMPARE(c.list->count(), 1);
    QCOMPARE(c.list->item(0)->text(), process);
    QCOMPARE(c.list->currentRow(), 0);
    QVERIFY(c.kill->isEnabled());

    CloseDialog(c);
    QVERIFY(live.window->IsMenuItemEnabled(IDM_PROCESSES_THREADS));
    QVERIFY(!live.window->processesDialogOpen.load());
    QVERIFY(live.window->processesDialog == nullptr);
    Release(gate);
    QCOMPARE(client.Finish(), 0);
  }

  void EmptyTableDisablesTheEntryControls() {
    Controls c = OpenDialog();
    QVERIFY(c.dialog);
    for (int pass = 0; pass < 2; ++pass) {
      QCOMPARE(c.list->count(), 0);
      QCOMPARE(c.file->text(), QString());
      for (QWidget* w : std::initializer_list<QWidget*>{c.file, c.traceOn, c.append, c.monitor, c.choose,
                                                        c.open, c.close, c.kill})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
      QVERIFY(c.threads->isEnabled() && c.processes->isEnabled());
      QVERIFY(c.dialog->Control(2)->isEnabled() && c.dialog->Control(IDC_PT_HELP)->isEnabled());
      c.processes->click();
    }
    // Commands on an empty list do nothing.
    for (unsigned command : {IDC_PT_OPEN, IDC_PT_CLOSE, IDC_PT_CHOOSE, IDC_PT_KILL}) c.dialog->SendCommand(command);
    QVERIFY(live.boxes.empty() && live.fileDialogs.empty());
  }

  // An entry without a file name: Open is off until Choose... gives one,
  // which switches Trace On without opening the file; Open opens it, and
  // Trace On off keeps the entry's lines out of it.
  void ChooseThenOpenThenTraceOnOff() {
    UseHeaderAndFooter();
    // Longer than the 128 characters the dialog once took: a path is taken
    // as long as the entry's field holds it.
    const std::string dir = HomeFile(std::string(100, 'c') + "/");
    mkdir(dir.c_str(), 0700);
    const std::string file = dir + std::string(200 - dir.size(), 'n') + ".trc";
    const std::string g1 = Gate("choose1"), g2 = Gate("choose2"), g3 = Gate("choose3");
    LiveClient client;
    QVERIFY(client.Start({"reg=Alpha", "wait=" + g1, "trace=after-open", "wait=" + g2, "trace=after-off",
                          "wait=" + g3}));
    QVERIFY(WaitForEntries(EntryTable::Threads, 1));
    Controls c = OpenDialog();
    QCOMPARE(c.list->count(), 1);
    QCOMPARE(c.file->text(), QString());
    QVERIFY(!c.open->isEnabled() && c.choose->isEnabled() && !c.close->isEnabled());
    QVERIFY(!c.traceOn->isChecked() && c.monitor->isChecked() && !c.append->isChecked());
    QCOMPARE(c.file->maxLength(), 256);

    c.choose->click();  // cancelled: nothing changes
    QCOMPARE(live.fileDialogs.size(), std::size_t(1));
    QCOMPARE(live.fileDialogs[0], (std::pair<std::string, int>("*.TRC", 0)));
    QVERIFY(live.boxes.empty());
    QCOMPARE(c.file->text(), QString());
    QVERIFY(!c.traceOn->isChecked() && !c.open->isEnabled());

    // A name longer than the entry's 255 characters is refused with a box.
    const std::string tooLong = HomeFile(std::string(150, 'd') + "/" + std::string(120, 'f') + ".trc");
    live.fileChoice = tooLong;
    c.choose->click();
    QCOMPARE(c.file->text(), QString());
    QCOMPARE(live.boxes.size(), std::size_t(1));
    QCOMPARE(live.boxes[0].text, tooLong + "\n\nThis file name is too long: a name here may have at most 255 "
                                           "characters.");
    live.boxes.clear();

    live.fileChoice = file;
    c.choose->click();
    QCOMPARE(c.file->text(), QString::fromStdString(file));
    QVERIFY(c.traceOn->isChecked() && c.open->isEnabled());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(file)));

    c.open->click();
    QVERIFY(live.boxes.empty());
    QCOMPARE(ReadLines(file), std::vector<std::string>{"HEADER " + file});
    QVERIFY(c.close->isEnabled() && !c.open->isEnabled() && !c.choose->isEnabled() && c.traceOn->isChecked());

    Release(g1);
    QVERIFY(live.WaitForViewLine(QStringLiteral("> after-open")));
    QCOMPARE(Count(file, "> after-open"), 1);
    c.traceOn->click();  // off: the file stays open, the lines stay out
    QVERIFY(c.close->isEnabled());
    Release(g2);
    QVERIFY(live.WaitForViewLine(QStringLiteral("> after-off")));
    QCOMPARE(Count(file, "> after-off"), 0);

    c.close->click();
    QCOMPARE(ReadLines(file).back(), "FOOTER " + file);
    QVERIFY(!c.close->isEnabled() && c.open->isEnabled() && !c.traceOn->isChecked());
    QCOMPARE(c.file->text(), QString::fromStdString(file));
    Release(g3);
    QCOMPARE(client.Finish(), 0);
  }

  // Close for one of two entries that share a file: the other keeps writing
  // to it, and the footer comes with the last close.
  void CloseOfASharedFile() {
    UseHeaderAndFooter();
    const std::string file = HomeFile("shared.trc");
    const std::string g1 = Gate("shared1"), g2 = Gate("shared2");
    LiveClient client;
    QVERIFY(client.Start({"reg=One", "open=" + file, "@1", "reg=Two", "open=" + file, "@0", "wait=" + g1,
                          "@1", "trace=two-still-writes", "close", "@0", "wait=" + g2}));
    QVERIFY(WaitForEntries(EntryTable::Threads, 2));
    QVERIFY(live.Settle());
    Controls c = OpenDialog();
    QCOMPARE(Row(c, "One"), 0);
    QVERIFY(c.close->isEnabled());
    c.close->click();
    const std::vector<EntryCopy> threads = CopyEntries(EntryTable::Threads);
    QVERIFY(!threads[0].fileOpen && !threads[0].traceOn);
    QVERIFY(threads[1].fileOpen && threads[1].traceOn);
    QCOMPARE(Count(file, "FOOTER"), 0);
    QCOMPARE(Count(file, "HEADER"), 1);

    Release(g1);
    QVERIFY(live.WaitForViewLine(QStringLiteral("> two-still-writes")));
    QVERIFY(live.Settle());
    QCOMPARE(Count(file, "> two-still-writes"), 1);
    QCOMPARE(Count(file, "FOOTER"), 1);
    QCOMPARE(ReadLines(file).back(), "FOOTER " + file);
    Release(g2);
    QCOMPARE(client.Finish(), 0);
  }

  // Open of a name that someone else names asks first: Cancel opens
  // nothing, OK opens (sharing a file that is open).
  void OpenAsksBeforeSharing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("other");  // what the second thread does first
    QTest::addColumn<bool>("asked");
    const QString global = QString::fromUtf8(CurrentSettings()->traceName);
    const QString open = QString::fromStdString(HomeFile("other-open.trc"));
    const QString closed = QString::fromStdString(HomeFile("other-closed.trc"));
    QTest::newRow("the global trace file's name") << global << QStringList() << true;
    QTest::newRow("another entry's open file") << open << QStringList{"open=" + open} << true;
    QTest::newRow("a file another entry closed") << closed << QStringList{"open=" + closed, "close"} << true;
    QTest::newRow("a name nobody uses") << QString::fromStdString(HomeFile("nobodys.trc")) << QStringList()
                                        << false;
  }

  void OpenAsksBeforeSharing() {
    QFETCH(QString, name);
    QFETCH(QStringList, other);
    QFETCH(bool, asked);
    UseHeaderAndFooter();
    const std::string gate = Gate(QTest::currentDataTag());
    std::vector<std::string> args = {"reg=One", "@1", "reg=Two"};
    for (const QString& a : other) args.push_back(a.toStdString());
    args.insert(args.end(), {"@0", "wait=" + gate});
    LiveClient client;
    QVERIFY(client.Start(args));
    QVERIFY(WaitForEntries(EntryTable::Threads, 2));
    QVERIFY(live.Settle());
    Controls c = OpenDialog();
    live.fileChoice = name.toStdString();
    c.choose->click();
    live.answer = [](const ShownBox&) { return int(MBID_CANCEL); };
    c.open->click();
    if (asked) {
      QCOMPARE(live.boxes.size(), std::size_t(1));
      QCOMPARE(live.boxes[0].text, name.toStdString() + " : File is being used by another process");
      QCOMPARE(live.boxes[0].title, std::string("Varnel/2 - WARNING"));
      QVERIFY(!CopyEntries(EntryTable::Threads)[0].fileOpen);
      QVERIFY(c.open->isEnabled());
      live.answer = nullptr;
      c.open->click();
    }
    QCOMPARE(live.boxes.size(), std::size_t(asked ? 2 : 0));
    QVERIFY(CopyEntries(EntryTable::Threads)[0].fileOpen);
    // A shared file keeps its one header.
    QCOMPARE(Count(name.toStdString(), "HEADER"), 1);
    Release(gate);
    QCOMPARE(client.Finish(), 0);
  }

  void KillAnsweredNoOrForAProcessThatLeft() {
    const std::string g1 = Gate("left1"), g2 = Gate("left2");
    LiveClient client;
    QVERIFY(client.Start({"reg=Alpha", "wait=" + g1, "stop", "wait=" + g2}));
    QVERIFY(WaitForEntries(EntryTable::Processes, 1));
    Controls c = OpenDialog();
    c.processes->click();
    live.answer = [](const ShownBox&) { return int(MBID_NO); };
    c.kill->click();
    QCOMPARE(live.boxes.size(), std::size_t(1));
    QCOMPARE(live.boxes[0].text, "Kill process Alpha (" + Pid(client.pid) + ") ?");
    QCOMPARE(live.boxes[0].title, std::string("Varnel/2 - Kill process"));
    QCOMPARE(live.boxes[0].style & (MB_BUTTONS | MB_ICONS | MB_DESTRUCTIVE),
             unsigned(MB_YESNO | MB_ICONQUESTION | MB_DESTRUCTIVE));
    QCOMPARE(CopyEntries(EntryTable::Processes).size(), std::size_t(1));

    // Yes, but the process left while the question was up.
    live.answer = [&](const ShownBox&) {
      Release(g1);
      for (int i = 0; i < 2000 && !CopyEntries(EntryTable::Processes).empty(); ++i) QThread::msleep(10);
      return int(MBID_YES);
    };
    c.kill->click();
    QVERIFY(CopyEntries(EntryTable::Processes).empty());
    QVERIFY(!live.ViewLines().join('\n').contains(QStringLiteral("Killing")));
    Release(g2);
    QCOMPARE(client.Finish(), 0);  // not killed
  }

  // The kill line goes to the process's file, the view and, under "TRACE
  // DUMP", the global trace file; the removal notices follow it.
  void KillTracesItsLineThenTheRemovals() {
    ChangeSettings([](ServerSettings& s) { s.traceDump = 1; });
    live.window->Command(IDM_GLOBAL_TRACE_ONOFF);
    const std::string global = CurrentSettings()->traceName;
    const std::string processFile = HomeFile("killed.trc");
    LiveClient client;
    QVERIFY(client.Start({"reg=Alpha", "@1", "reg=Beta", "@0", "wait=" + Gate("never")}));
    QVERIFY(WaitForEntries(EntryTable::Threads, 2));
    QVERIFY(WaitForEntries(EntryTable::Processes, 1));
    Controls c = OpenDialog();
    c.processes->click();
    live.fileChoice = processFile;
    c.choose->click();
    c.open->click();
    QVERIFY(c.close->isEnabled());

    c.kill->click();
    QCOMPARE(client.Finish(), 128 + SIGKILL);
    const QString kill = QStringLiteral("> Killing Alpha (PID:%1)").arg(client.pid);
    const QStringList view = live.ViewLines();
    int at = -1;
    for (int i = 0; i < view.size(); ++i)
      if (view[i].contains(kill)) at = i;
    QVERIFY2(at >= 0, qPrintable(view.mid(view.size() - 12).join('\n')));
    QVERIFY(at + 3 < view.size());
    QVERIFY2(view[at + 1].contains(QStringLiteral("> Thread removed")), qPrintable(view[at + 1]));
    QVERIFY(view[at + 2].contains(QStringLiteral("> Thread removed")));
    QVERIFY(view[at + 3].contains(QStringLiteral("> Process removed")));
    QCOMPARE(Count(processFile, kill.toStdString()), 1);
    QCOMPARE(Count(processFile, "> Process removed"), 1);
    QCOMPARE(Count(global, kill.toStdString()), 1);
    QVERIFY(CopyEntries(EntryTable::Processes).empty() && CopyEntries(EntryTable::Threads).empty());
    QTRY_COMPARE(c.list->count(), 0);
    live.window->Command(IDM_GLOBAL_TRACE_CLOSE);
  }

  // The table shifts while the question is up: the process asked about is
  // the one killed, not the one that moved into its line.
  void KillActsOnTheProcessItAskedAbout() {
    const std::string leave = Gate("shift-leave"), end = Gate("shift-end");
    LiveClient a, b, cc;
    QVERIFY(a.Start({"reg=A", "wait=" + leave, "stop", "wait=" + end}));
    QVERIFY(WaitForEntries(EntryTable::Processes, 1));
    QVERIFY(b.Start({"reg=B", "wait=" + end}));
    QVERIFY(WaitForEntries(EntryTable::Processes, 2));
    QVERIFY(cc.Start({"reg=C", "wait=" + end}));
    QVERIFY(WaitForEntries(EntryTable::Processes, 3));
    Controls c = OpenDialog();
    c.processes->click();
    c.list->setCurrentRow(1);
    QCOMPARE(c.list->currentItem()->text(), QStringLiteral("B (PID : %1)").arg(b.pid));
    live.answer = [&](const ShownBox&) {
      Release(leave);
      for (int i = 0; i < 2000 && CopyEntries(EntryTable::Processes).size() != 2; ++i) QThread::msleep(10);
      return int(MBID_YES);
    };
    c.kill->click();
    QCOMPARE(b.Finish(), 128 + SIGKILL);
    const std::vector<EntryCopy> left = CopyEntries(EntryTable::Processes);
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left[0].name, std::string("C"));
    Release(end);
    QCOMPARE(cc.Finish(), 0);
    QCOMPARE(a.Finish(), 0);
  }

  // A registration while the dialog is open refills the list and selects
  // its first line; Monitor off keeps an entry's lines out of the view.
  void RegistrationRefillsAndMonitorHidesLines() {
    const std::string g1 = Gate("refill1"), g2 = Gate("refill2");
    LiveClient client;
    const std::string gamma = "Gamma" + std::string(150, 'g');
    QVERIFY(client.Start({"reg=Alpha", "@1", "reg=Beta", "@0", "wait=" + g1, "@1", "trace=beta-hidden", "@0",
                          "trace=alpha-shown", "@2", "reg=" + gamma, "@0", "wait=" + g2}));
    QVERIFY(WaitForEntries(EntryTable::Threads, 2));
    Controls c = OpenDialog();
    c.list->setCurrentRow(1);
    QVERIFY(c.monitor->isChecked());
    c.monitor->click();
    QVERIFY(!CopyEntries(EntryTable::Threads)[1].monitor);
    Release(g1);
    QTRY_COMPARE(c.list->count(), 3);
    QCOMPARE(c.list->currentRow(), 0);
    // A line is cut to 127 characters.
    QCOMPARE(c.list->item(2)->text(), QString::fromStdString(gamma.substr(0, 127)));
    QVERIFY(c.monitor->isChecked());  // Alpha's
    QVERIFY(live.WaitForViewLine(QStringLiteral("> alpha-shown")));
    QVERIFY(live.Settle());
    QVERIFY(!live.ViewLines().join('\n').contains(QStringLiteral("beta-hidden")));
    Release(g2);
    QCOMPARE(client.Finish(), 0);
  }

  void Screenshots() {
    const std::string file = HomeFile("worker1.trc");
    const std::string gate = Gate("shots");
    LiveClient client;
    QVERIFY(client.Start({"reg=Main", "@1", "reg=Worker1", "open=" + file, "@2", "reg=Worker2 with a long name",
                          "@0", "wait=" + gate}));
    QVERIFY(WaitForEntries(EntryTable::Threads, 3));
    QVERIFY(live.Settle());
    Controls c = OpenDialog();
    QVERIFY(QTest::qWaitForWindowExposed(c.dialog));
    c.list->setCurrentRow(1);
    QVERIFY(c.close->isEnabled());
    QVERIFY(LiveServer::Screenshot(c.dialog, QStringLiteral("processes_threads_dialog.png")));
    c.processes->click();
    QVERIFY(LiveServer::Screenshot(c.dialog, QStringLiteral("processes_threads_dialog_processes.png")));
    Release(gate);
    QCOMPARE(client.Finish(), 0);
  }

  // A client registers, traces and leaves thread after thread while the
  // dialog's commands are given at random: nothing hangs or breaks, every
  // line reaches the global trace file once, each thread's own file holds
  // its lines in order, and every file opened was closed once with its
  // footer.
  void StressWhileThreadsComeAndGo() {
    UseHeaderAndFooter();
    ChangeSettings([](ServerSettings& s) { s.traceDump = 1; });
    live.window->Command(IDM_GLOBAL_TRACE_ONOFF);
    const std::string global = CurrentSettings()->traceName;
    const std::string dir = HomeFile("stress/");
    mkdir(dir.c_str(), 0700);
    const int seconds = 4, lines = 20;
    LiveClient client;
    QVERIFY(client.Start({"churn=" + std::to_string(seconds) + "," + std::to_string(lines) + "," + dir + "own"}));
    Controls c = OpenDialog();
    std::mt19937 random(11);
    live.answer = [&](const ShownBox&) { return random() % 2 ? int(MBID_OK) : int(MBID_CANCEL); };
    QElapsedTimer running;
    running.start();
    int actions = 0;
    while (running.elapsed() < (seconds + 1) * 1000) {
      switch (random() % 9) {
        case 0:
          if (c.list->count() > 0) c.list->setCurrentRow(static_cast<int>(random() % c.list->count()));
          break;
        case 1: c.traceOn->click(); break;
        case 2: c.monitor->click(); break;
        case 3: c.append->click(); break;
        case 4: c.dialog->SendCommand(IDC_PT_OPEN); break;
        case 5: c.dialog->SendCommand(IDC_PT_CLOSE); break;
        case 6:
          live.fileChoice = dir + "dlg-" + std::to_string(random() % 3) + ".trc";
          c.dialog->SendCommand(IDC_PT_CHOOSE);
          break;
        case 7: (random() % 2 ? c.threads : c.processes)->click(); break;
        default: QTest::qWait(1); break;
      }
      ++actions;
      QCoreApplication::processEvents();
    }
    QCOMPARE(client.Finish(), 0);
    QVERIFY(live.Settle());
    // The process entry outlives its threads; stop it as the client would.
    StopProcess(NewLineOrigin(ServerOutput()), static_cast<uint32_t>(client.pid),
                std::make_unique<TraceRequest>().get(), *CurrentSettings());
    live.window->Command(IDM_GLOBAL_TRACE_CLOSE);
    int churned = -1;
    const std::size_t said = client.output.find("churned ");
    QVERIFY(said != std::string::npos && std::sscanf(client.output.c_str() + said, "churned %d", &churned) == 1);
    QVERIFY(churned >= 2);

    const std::string tag = "> churn " + Pid(client.pid) + ":";
    std::set<std::string> seen;
    for (const std::string& line : LinesWith(global, tag)) {
      const std::string id = line.substr(line.find(tag) + tag.size());
      QVERIFY2(seen.insert(id).second, ("twice in the global file: " + id).c_str());
    }
    QCOMPARE(seen.size(), static_cast<std::size_t>(churned * lines));
    std::string why;
    for (int i = 0; i < churned; ++i) {
      const std::string own = dir + "own." + std::to_string(i);
      if (!QFileInfo::exists(QString::fromStdString(own))) continue;  // Choose... came first
      int last = -1;
      for (const std::string& line : LinesWith(own, "> churn ")) {
        const std::string prefix = tag + std::to_string(i) + ":";
        QVERIFY2(line.find(prefix) != std::string::npos, (own + ": " + line).c_str());
        const int n = std::atoi(line.c_str() + line.find(prefix) + prefix.size());
        QVERIFY2(n > last, (own + ": out of order: " + line).c_str());
        last = n;
      }
      QVERIFY2(OpenedAndClosedInPairs(own, &why), why.c_str());
    }
    int opened = 0;  // by the dialog
    for (int k = 0; k < 3; ++k) {
      const std::string chosen = dir + "dlg-" + std::to_string(k) + ".trc";
      if (!QFileInfo::exists(QString::fromStdString(chosen))) continue;
      QVERIFY2(OpenedAndClosedInPairs(chosen, &why), why.c_str());
      opened += Count(chosen, "HEADER ");
    }
    qInfo("%d dialog actions, %d files opened by them, while %d threads came and went", actions, opened,
          churned);
    QVERIFY(opened > 0);
  }
};

QTEST_MAIN(ProcessesDialogTest)
#include "processes_dialog_test.moc"
