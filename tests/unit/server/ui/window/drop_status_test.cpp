// The counts of what the server dropped in the main window's status line:
// out of sight while nothing was dropped, shown as soon as a core thread
// counts a drop (through the window's post), beside the filter's counts, with
// the files that lost lines in its tip. The counts belong to the process, so
// this program has a window of its own.
#include <QtTest>

#include <QLabel>
#include <QStatusBar>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "drop_counts.h"
#include "main_window.h"
#include "settings.h"
#include "test_resources.h"
#include "trace_view.h"
#include "ui_test_env.h"
#include "view_options.h"
#include "vrn_resource_ids.h"
#include "window_geometry.h"
#include "window_impl.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Counts on a thread of its own, as the reader and the dispatcher do.
void CountOnCoreThread(int malformed, int otherUser, const std::string& lostIn, int lost) {
  std::thread core([&] {
    for (int i = 0; i < malformed; ++i) CountDrop(DROP_MALFORMED);
    for (int i = 0; i < otherUser; ++i) CountDrop(DROP_OTHER_USER);
    for (int i = 0; i < lost; ++i) CountLostLine(lostIn);
  });
  core.join();
}

}  // namespace

class DropStatusTest : public QObject {
  Q_OBJECT

  MainWindow* window = nullptr;

 private slots:
  void initTestCase() {
    mkdir(Env("VRN_SERV").c_str(), 0700);
    QVERIFY(LoadTestResources());
    LoadServerSettings();
    window = new MainWindow();
    window->LoadMenuAndKeys(ID_MAIN_WINDOW);
    InstallWindowInterface(window);
    // The size the server opens its window in.
    window->resize(640, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }

  void cleanupTestCase() {
    UninstallWindowInterface();
    delete window;
  }

  void DropsShowAsTheyAreCounted() {
    // Nothing dropped: the window looks as it always did.
    QVERIFY(!window->statusBar()->isVisible());
    QCOMPARE(window->DropStatus(), QString());

    CountOnCoreThread(2, 0, "", 0);
    QTRY_COMPARE(window->DropStatus(),
                 QStringLiteral("Dropped since start - malformed requests: 2, other users' requests: 0, "
                                "lines not written: 0"));
    QVERIFY(window->statusBar()->isVisible());
    QCOMPARE(window->DropStatusDetails(), window->DropStatus());

    // Many counts at once: the last one is shown, the files in the tip.
    CountOnCoreThread(1, 1, "/data/traces/worker.trc", 3);
    CountOnCoreThread(0, 0, "", 1);
    QTRY_COMPARE(window->DropStatus(),
                 QStringLiteral("Dropped since start - malformed requests: 3, other users' requests: 1, "
                                "lines not written: 4"));
    QCOMPARE(window->DropStatusDetails(),
             window->DropStatus() + QStringLiteral("\n"
                                                   "Not written to (no name): 1\n"
                                                   "Not written to /data/traces/worker.trc: 3"));
  }

  void BesideTheFilterAndAfterIt() {
    ViewOptions o = DefaultViewOptions();
    o.include = {"step", false, false};
    int bad = 0;
    QVERIFY(window->ApplyFilter(o, &bad));
    for (const char* line : {"Worker (42:43) [13.05.09.07] > step 1 done",
                             "Worker (42:43) [13.05.09.08] > waiting",
                             "Worker (42:43) [13.05.09.09] > step 2 done"})
      window->View()->Enqueue(line);
    window->View()->Drain();
    QCOMPARE(window->FilterStatus(), QStringLiteral("Filter on: 1 of 3 lines hidden since it was set"));
    QVERIFY(!window->DropStatus().isEmpty());
    auto* drops = window->findChild<QLabel*>(QStringLiteral("VRN_DROP_STATUS"));
    QVERIFY(drops && drops->isVisible());
    QCoreApplication::processEvents();
    UiTestEnv::Screenshot(window, QStringLiteral("drop_status.png"));
    // The filter goes; the drops stay in sight.
    QVERIFY(window->ApplyFilter(DefaultViewOptions(), &bad));
    QCOMPARE(window->FilterStatus(), QString());
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(!window->DropStatus().isEmpty());
    QCoreApplication::processEvents();
    UiTestEnv::Screenshot(window, QStringLiteral("drop_status_alone.png"));
  }
};

QTEST_MAIN(DropStatusTest)
#include "drop_status_test.moc"
