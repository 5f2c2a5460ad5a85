// The Running Processes dialog: its lines, their order, the refresh by timer
// and by hand, and Kill of a child of this test, over the real /proc: only
// the process the list showed is killed, not one that took its pid.
#include <QtTest>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "dialog_loader.h"
#include "main_window.h"
#include "message_box.h"
#include "process_lines.h"
#include "running_processes.h"
#include "settings.h"
#include "test_files.h"
#include "ui_test_env.h"
#include "vrn_resource_ids.h"

Q_DECLARE_METATYPE(ProcessInfo)

namespace {

ProcessInfo Process(uint32_t pid, uint32_t threads, const std::string& name, bool kernel = false,
                    bool known = true) {
  ProcessInfo p;
  p.pid = pid;
  p.threads = threads;
  p.name = name;
  p.kernelThread = kernel;
  p.nameKnown = known;
  return p;
}

void SetRefresh(uint32_t manual, uint32_t rate) {
  ServerSettings s = *CurrentSettings();
  s.manualRefresh = manual;
  s.refreshRate = rate;
  ReplaceSettings(s);
}

QStringList Lines(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

std::string Tones() { return ReadFile(EnvOr("VRN_TONE_LOG", "")); }

// Whether `font` sets text in columns: a narrow and a wide letter take the
// same room.
bool SetsColumns(const QFont& font) {
  const QFontMetrics m(font);
  return m.horizontalAdvance(QLatin1Char('i')) == m.horizontalAdvance(QLatin1Char('W'));
}

// A thread probe that is ended when the test function leaves, however it
// leaves (a failed check returns at once).
struct Probe {
  Probe(const std::string& name, int threads) : child(StartThreadProbe(name, threads)) {}
  ~Probe() { EndBackgroundChild(&child); }
  int pid() const { return child.pid; }
  BackgroundChild child;
};

// Ends the probe with SIGTERM: its result code. 128 + SIGTERM says that
// nothing killed it before, since a SIGKILL decides a process's end the moment
// it is sent.
int EndByTerm(Probe* probe) {
  kill(probe->pid(), SIGTERM);
  WaitFor([probe] { return BackgroundChildEnded(probe->child); }, 10);
  return EndBackgroundChild(&probe->child);
}

// Starts `marker` (single-shot) now and waits for it to fire. Qt fires timers
// of one kind and period in the order they were started, so a timer of the
// dialog's of the same kind and period started before has fired by then.
bool FiredAfter(QTimer* marker) {
  marker->setSingleShot(true);
  QSignalSpy fired(marker, &QTimer::timeout);
  marker->start();
  return fired.wait(marker->interval() + 10000);
}

// Waits one refresh period of `seconds`, timed like the dialog's refresh timer.
bool RefreshPeriodPassed(int seconds) {
  QTimer marker;
  marker.setInterval(seconds * 1000);
  return FiredAfter(&marker);
}

}  // namespace

class RunningProcessesTest : public QObject {
  Q_OBJECT

  UiTestEnv env;
  std::atomic<int> snapshots{0};

  // Counts snapshots; `filter` keeps only the listed processes of the real one.
  void CountSnapshots(std::vector<uint32_t> keep = {}) {
    snapshots = 0;
    SetProcessSnapshotHook([this, keep](std::vector<ProcessInfo>* out) {
      ++snapshots;
      if (!TakeProcessSnapshot(out)) return false;
      if (!keep.empty())
        out->erase(std::remove_if(out->begin(), out->end(),
                                  [&](const ProcessInfo& p) {
                                    return std::find(keep.begin(), keep.end(), p.pid) == keep.end();
                                  }),
                   out->end());
      return true;
    });
  }

  VrnDialog* Open() { return env.OpenByCommand(IDM_RUNNING_PROCESSES, IDD_RUNNING_PROCESSES); }
  // Message boxes answered with env.answer and recorded, as env starts them.
  void RecordBoxes() {
    SetMessageBoxHook([this](const std::string& text, const std::string& title, unsigned style) {
      env.boxes.push_back({text, title, style});
      return env.answer;
    });
  }
  // Makes the line of `probe` (`threads` threads) the selected one.
  static bool SelectProbe(VrnDialog* d, const Probe& probe, const char* name, int threads) {
    const QString line = QStringLiteral("%1  %2 :  %3")
                             .arg(probe.pid(), 4, 10, QLatin1Char('0'))
                             .arg(threads, 3, 10, QLatin1Char('0'))
                             .arg(QLatin1String(name));
    const QList<QListWidgetItem*> found = List(d)->findItems(line, Qt::MatchExactly);
    if (found.size() != 1) return false;
    List(d)->setCurrentItem(found[0]);
    return true;
  }
  static QListWidget* List(VrnDialog* d) { return d->ControlAs<QListWidget>(IDC_RP_LIST); }
  static QString Count(VrnDialog* d) { return d->ControlAs<QLabel>(IDC_RP_COUNT)->text(); }

 private slots:
  void initTestCase() { QVERIFY2(env.Start(), env.failure.c_str()); }
  void cleanupTestCase() {
    SetProcessSnapshotHook({});
    env.Stop();
  }
  void init() {
    env.boxes.clear();
    SetRefresh(1, 10);
    SetProcessSnapshotHook({});
  }

  void LineOfOneProcess_data() {
    QTest::addColumn<ProcessInfo>("process");
    QTest::addColumn<QString>("line");
    QTest::newRow("short id, padded") << Process(5, 3, "EDITOR") << "0005  003 :  EDITOR";
    QTest::newRow("five digits") << Process(12345, 1, "bash") << "12345  001 :  bash";
    QTest::newRow("seven digits") << Process(4194303, 12, "x") << "4194303  012 :  x";
    QTest::newRow("kernel thread") << Process(2, 1, "kthreadd", true) << "0002  001 :  [kthreadd]";
    QTest::newRow("unreadable") << Process(88, 0, "", false, false) << "0088  000 :  -- unknown --";
    QTest::newRow("long name cut at 129")
        << Process(7, 1, std::string(200, 'a'))
        << QString::fromStdString("0007  001 :  " + std::string(129 - 13, 'a'));
  }
  void LineOfOneProcess() {
    QFETCH(ProcessInfo, process);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdString(ProcessListLine(process)), line);
  }

  void KillReadsTheLineBack_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("name");
    QTest::newRow("padded id") << "0005  003 :  EDITOR" << true << 5 << "EDITOR";
    QTest::newRow("decimal, not octal") << "0010  001 :  x" << true << 10 << "x";
    QTest::newRow("five digits whole") << "12345  001 :  bash" << true << 12345 << "bash";
    QTest::newRow("seven digits whole") << "4194303  012 :  a :  b" << true << 4194303 << "a :  b";
    QTest::newRow("id 0 would be the group") << "0000  001 :  x" << false << 0 << "";
    QTest::newRow("too large, would wrap") << "4294967295  001 :  x" << false << 0 << "";
    QTest::newRow("no id") << "-- unknown --" << false << 0 << "";
  }
  void KillReadsTheLineBack() {
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(int, pid);
    QFETCH(QString, name);
    pid_t gotPid = 0;
    std::string gotName;
    QCOMPARE(ParseProcessLine(line.toStdString(), &gotPid, &gotName), ok);
    if (!ok) return;
    QCOMPARE(int(gotPid), pid);
    QCOMPARE(QString::fromStdString(gotName), name);
  }

  void ListsTheMachineLikePs() {
    Probe probe("vrnrp-probe", 3);
    QVERIFY(probe.pid() > 0);
    QVERIFY(env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
    VrnDialog* d = Open();
    QVERIFY(d);
    QVERIFY(!env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
    QCOMPARE(d->windowTitle(), QStringLiteral("Varnel/2 - Running Processes"));
    QCOMPARE(Count(d), QString());  // empty until the first list is built
    QTRY_VERIFY(List(d)->count() > 0);
    QCOMPARE(Count(d), QStringLiteral("Processes : %1").arg(List(d)->count()));
    const QStringList lines = Lines(List(d));
    QVERIFY(lines.contains(QStringLiteral("%1  003 :  vrnrp-probe").arg(probe.pid(), 4, 10, QLatin1Char('0'))));
    // Ordered by id as numbers, whatever their width.
    for (int i = 1; i < lines.size(); ++i)
      QVERIFY2(lines[i - 1].section(QLatin1Char(' '), 0, 0).toUInt() < lines[i].section(QLatin1Char(' '), 0, 0).toUInt(),
               qPrintable(lines[i]));
    QCOMPARE(List(d)->currentRow(), 0);
    // Columns line up under the header: both in a font of one pitch,
    // whichever fonts the machine has.
    const QFont listFont = List(d)->font();
    const QFont headerFont = d->Control(IDC_RP_HEADER)->font();
    QVERIFY2(SetsColumns(listFont), qPrintable(QFontInfo(listFont).family()));
    QVERIFY2(SetsColumns(headerFont), qPrintable(QFontInfo(headerFont).family()));
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(UiTestEnv::Screenshot(d, QStringLiteral("running_processes.png")));
    d->SendCommand(2);
    QVERIFY(env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
  }

  void OrderedByIdWhateverTheSnapshotOrder() {
    SetProcessSnapshotHook([](std::vector<ProcessInfo>* out) {
      *out = {Process(300, 1, "c"), Process(5, 2, "a"), Process(42, 1, "b")};
      return true;
    });
    VrnDialog* d = Open();
    QTRY_COMPARE(List(d)->count(), 3);
    QCOMPARE(Lines(List(d)), (QStringList{"0005  002 :  a", "0042  001 :  b", "0300  001 :  c"}));
    QCOMPARE(Count(d), QStringLiteral("Processes : 3"));
    d->SendCommand(2);
  }

  void ManualRefreshOnlyOnRequest() {
    SetRefresh(1, 1);
    CountSnapshots();
    VrnDialog* d = Open();
    QTRY_COMPARE(snapshots.load(), 1);
    List(d)->setCurrentRow(4);
    QVERIFY(RefreshPeriodPassed(1));
    QCOMPARE(snapshots.load(), 1);
    // Refresh builds the list again and selects its first line.
    d->SendCommand(IDC_RP_REFRESH);
    QTRY_COMPARE(snapshots.load(), 2);
    QTRY_VERIFY(List(d)->count() > 0);
    QCOMPARE(List(d)->currentRow(), 0);
    d->SendCommand(2);
  }

  void TimerRefreshKeepsThePosition() {
    SetRefresh(0, 0);  // a damaged profile: every second
    CountSnapshots();
    VrnDialog* d = Open();
    QTRY_COMPARE(snapshots.load(), 1);
    QTRY_VERIFY(List(d)->count() > 6);
    List(d)->setCurrentRow(5);
    QTRY_COMPARE_WITH_TIMEOUT(snapshots.load(), 2, 3000);
    QTRY_VERIFY(List(d)->count() > 6);
    QCOMPARE(List(d)->currentRow(), 5);
    QVERIFY(List(d)->currentItem()->isSelected());
    d->SendCommand(2);
    // The timer stops with the dialog.
    const int seen = snapshots.load();
    QVERIFY(RefreshPeriodPassed(1));
    QCOMPARE(snapshots.load(), seen);
  }

  void KillAChildOfThisTest() {
    Probe keep("vrnrp-keep", 1), spare("vrnrp-spare", 3), victim("vrnrp-kill", 2);
    QVERIFY(keep.pid() > 0 && spare.pid() > 0 && victim.pid() > 0);
    // Only this test's processes, so that the count does not move with the machine.
    CountSnapshots({uint32_t(getpid()), uint32_t(keep.pid()), uint32_t(spare.pid()), uint32_t(victim.pid())});
    VrnDialog* d = Open();
    QTRY_COMPARE(List(d)->count(), 4);
    QCOMPARE(Count(d), QStringLiteral("Processes : 4"));
    // No line selected: nothing happens.
    List(d)->clearSelection();
    d->SendCommand(IDC_RP_KILL);
    QVERIFY(env.boxes.empty());
    // No, and the question without a display (which takes No): nothing is killed.
    QVERIFY(SelectProbe(d, spare, "vrnrp-spare", 3));
    env.answer = MBID_NO;
    d->SendCommand(IDC_RP_KILL);
    QCOMPARE(int(env.boxes.size()), 1);
    QCOMPARE(env.boxes[0].text, "Kill process vrnrp-spare (" + std::to_string(spare.pid()) + ") ?");
    QCOMPARE(env.boxes[0].title, std::string("Varnel/2 - Kill process"));
    QVERIFY(env.boxes[0].style & MB_DESTRUCTIVE);
    SetMessageBoxHook({});
    d->SendCommand(IDC_RP_KILL);
    RecordBoxes();
    QCOMPARE(EndByTerm(&spare), 128 + SIGTERM);
    d->SendCommand(IDC_RP_REFRESH);
    QTRY_COMPARE(Count(d), QStringLiteral("Processes : 3"));
    // Yes: killed, and the list about 250 ms later has one process less.
    QVERIFY(SelectProbe(d, victim, "vrnrp-kill", 2));
    env.answer = MBID_YES;
    d->SendCommand(IDC_RP_KILL);
    QTRY_VERIFY(BackgroundChildEnded(victim.child));
    QTRY_COMPARE(Count(d), QStringLiteral("Processes : 2"));
    QCOMPARE(List(d)->count(), 2);
    QCOMPARE(List(d)->currentRow(), 0);
    // The process of the other line was left alone.
    QCOMPARE(EndByTerm(&keep), 128 + SIGTERM);
    env.answer = MBID_OK;
    d->SendCommand(2);
  }

  // Between the snapshot and the kill the line's process changes, as when it
  // ends and its pid goes to another process: nothing is killed, the warning
  // sounds and the list is taken again.
  void KillOnlyWhatTheListShowed_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("a later process with the pid") << "pid";
    QTest::newRow("another program") << "name";
    QTest::newRow("the process ended") << "ended";
  }
  void KillOnlyWhatTheListShowed() {
    QFETCH(QString, change);
    Probe victim("vrnrp-same", 1);
    QVERIFY(victim.pid() > 0);
    // A second process of the same name, started at a later tick.
    ProcessInfo first;
    QVERIFY(ReadProcessInfo(uint32_t(victim.pid()), &first));
    std::unique_ptr<Probe> later;
    for (ProcessInfo info; !later || info.startTime == first.startTime;) {
      later = std::make_unique<Probe>("vrnrp-same", 1);
      QVERIFY(later->pid() > 0 && ReadProcessInfo(uint32_t(later->pid()), &info));
    }
    CountSnapshots({uint32_t(victim.pid()), uint32_t(later->pid())});
    VrnDialog* d = Open();
    QTRY_COMPARE(List(d)->count(), 2);
    QVERIFY(SelectProbe(d, victim, "vrnrp-same", 1));
    const int taken = snapshots.load();
    SetProcessKillHook([&](ProcessInfo* shown) {
      if (change == "pid") shown->pid = uint32_t(later->pid());
      if (change == "name") shown->name = "vrnrp-other";
      if (change == "ended") {
        kill(victim.pid(), SIGKILL);
        QVERIFY(WaitFor([&] { return BackgroundChildEnded(victim.child); }, 10));
      }
    });
    std::remove(EnvOr("VRN_TONE_LOG", "").c_str());
    env.answer = MBID_YES;
    d->SendCommand(IDC_RP_KILL);
    SetProcessKillHook({});
    QCOMPARE(Tones(), std::string("alarm warning\n"));
    QTRY_VERIFY(snapshots.load() > taken);
    QTRY_VERIFY(List(d)->count() > 0);
    QVERIFY(!BackgroundChildEnded(later->child));
    if (change != "ended") QVERIFY(!BackgroundChildEnded(victim.child));
    QCOMPARE(EndByTerm(later.get()), 128 + SIGTERM);
    if (change != "ended") QCOMPARE(EndByTerm(&victim), 128 + SIGTERM);
    env.answer = MBID_OK;
    d->SendCommand(2);
  }

  // The question runs an event loop of its own; a refresh that fails there
  // closes and deletes the dialog before the answer comes back.
  void ClosedWhileTheKillQuestionIsOpen() {
    Probe victim("vrnrp-late", 1);
    QVERIFY(victim.pid() > 0);
    CountSnapshots({uint32_t(victim.pid())});
    QPointer<VrnDialog> d = Open();
    QTRY_COMPARE(List(d)->count(), 1);
    SetMessageBoxHook([&](const std::string&, const std::string&, unsigned) {
      SetProcessSnapshotHook([](std::vector<ProcessInfo>*) { return false; });
      d->SendCommand(IDC_RP_REFRESH);
      for (int i = 0; i < 100 && d; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
      return d ? int(MBID_NO) : int(MBID_YES);
    });
    d->SendCommand(IDC_RP_KILL);
    QVERIFY(d.isNull());
    // Nothing of the dialog runs after it is gone: not even the refresh that
    // follows a kill, which would be due when this marker fires.
    QTimer settled;
    settled.setTimerType(Qt::PreciseTimer);  // as QTimer::singleShot times a short wait
    settled.setInterval(KILL_SETTLE_MS);
    QVERIFY(FiredAfter(&settled));
    QTRY_VERIFY(BackgroundChildEnded(victim.child));  // the answer still counts
    QVERIFY(env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
    RecordBoxes();
  }

  void FailedSnapshotClosesTheDialog() {
    std::remove(EnvOr("VRN_TONE_LOG", "").c_str());
    SetProcessSnapshotHook([](std::vector<ProcessInfo>*) { return false; });
    QPointer<VrnDialog> d = Open();
    QVERIFY(d);
    QVERIFY(!env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
    QTRY_VERIFY(env.window->IsMenuItemEnabled(IDM_RUNNING_PROCESSES));
    QCOMPARE(Tones(), std::string("alarm error\n"));
    QTRY_VERIFY(d.isNull());
  }
};

QTEST_MAIN(RunningProcessesTest)
#include "running_processes_test.moc"
