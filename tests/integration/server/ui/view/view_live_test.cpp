// The view and the timeline with a real server and real clients: the lanes
// of two processes of three threads each, named as they registered; a click
// on a tick holds the view on that line; marks under a filter follow their
// lines while the global trace file keeps every mark; the time tokens of a
// line from a socket sender; three runs of vrndemo side by side (a
// screenshot).
#include <QtTest>

#include <QRegularExpression>
#include <QSplitter>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "dialog_registry.h"
#include "global_trace.h"
#include "line_history.h"
#include "live_server.h"
#include "main_window.h"
#include "registration.h"
#include "settings.h"
#include "test_files.h"
#include "test_settings.h"
#include "timeline_canvas.h"
#include "timeline_pane.h"
#include "trace_view.h"
#include "view_rules.h"
#include "vrn_resource_ids.h"

namespace {

std::string Gate(const std::string& name) { return HomeFile("gate-" + name); }

// The seq of the newest kept line that contains `part`, 0 when none.
uint64_t SeqOf(const std::string& part) {
  uint64_t seq = 0;
  VisitHistory(ServerHistory(), UINT64_MAX, false, [&](const LineRecord& r) {
    if (std::string(r.bytes, r.length).find(part) == std::string::npos) return true;
    seq = r.seq;
    return false;
  });
  return seq;
}

}  // namespace

class ViewLiveTest : public QObject {
  Q_OBJECT

  LiveServer live;

  TimelinePane* Pane() const { return live.window->Timeline(); }

 private slots:
  void initTestCase() { QVERIFY(live.Start()); }
  void cleanupTestCase() { live.Stop(); }

  void init() {
    ChangeSettings([](ServerSettings& s) {
      s.fileMode = 0;
      s.traceWatch = 1;
      s.traceMarkChange = 0;
    });
    int bad = 0;
    QVERIFY(live.window->ApplyFilter(DefaultViewOptions(), &bad));
    live.window->View()->ClearView();
  }
  void cleanup() {
    QVERIFY(live.Settle());
    FreeRegistry(ServerOutput());
    if (Pane()->isVisible()) live.window->Command(IDM_TIMELINE);
  }

  void LanesOfTwoProcessesOfThreeThreads() {
    live.window->Command(IDM_TIMELINE);
    QVERIFY(Pane()->isVisible());
    const std::string gate = Gate("lanes");
    LiveClient clients[2];
    const char* names[2] = {"Alpha", "Beta"};
    for (int c = 0; c < 2; ++c) {
      std::vector<std::string> args;
      for (int t = 0; t < 3; ++t) {
        const std::string name = std::string(names[c]) + std::to_string(t);
        args.insert(args.end(), {"@" + std::to_string(t), "reg=" + name, "trace=" + name + " working"});
      }
      args.insert(args.end(), {"@0", "wait=" + gate});
      QVERIFY(clients[c].Start(args));
    }
    QTRY_VERIFY_WITH_TIMEOUT(CopyEntries(EntryTable::Threads).size() == 6, 20000);
    QVERIFY(live.WaitForViewLine(QStringLiteral("Alpha2 working")));
    QVERIFY(live.WaitForViewLine(QStringLiteral("Beta2 working")));
    QVERIFY(live.Settle());
    Pane()->Refresh();

    // A process lane each, named as it registered first, its threads after
    // it by thread id, and the test's own lines (not registered) last.
    std::map<std::pair<uint32_t, uint32_t>, std::string> expected;
    for (const EntryCopy& e : CopyEntries(EntryTable::Threads)) expected[{e.key.pid, e.key.tid}] = e.name;
    for (const EntryCopy& e : CopyEntries(EntryTable::Processes)) expected[{e.key.pid, 0}] = e.name;
    QCOMPARE(expected.size(), std::size_t{8});
    const TimelineModel& model = Pane()->Model();
    std::vector<std::string> lanes, wanted;
    for (uint32_t l : model.LaneOrder()) {
      const TimelineLane& lane = model.Lanes()[l];
      lanes.push_back(lane.unregistered ? "*" : lane.name + "@" + std::to_string(lane.pid) + ":" + std::to_string(lane.tid));
      if (!lane.unregistered) QVERIFY(lane.startNs != TIMELINE_NO_START);  // its registration is kept
    }
    for (const auto& [key, name] : expected)
      wanted.push_back(name + "@" + std::to_string(key.first) + ":" + std::to_string(key.second));
    wanted.push_back("*");
    QCOMPARE(lanes, wanted);
    QVERIFY(QString::fromStdString(wanted[0]).startsWith(QStringLiteral("Alpha0@")));

    // A click on the tick of Beta1's line holds the view on it.
    const uint64_t seq = SeqOf("Beta1 working");
    QVERIFY(seq != 0);
    const TimelineTick* tick = nullptr;
    for (const TimelineTick& t : model.Ticks())
      if (t.seq == seq) tick = &t;
    QVERIFY(tick);
    TimelineCanvas* canvas = Pane()->Canvas();
    Pane()->ShowLane(tick->lane);
    const QPoint at(canvas->XOf(tick->timeNs), canvas->LaneTop(tick->lane) + TIMELINE_LANE_PX / 2);
    QVERIFY(canvas->visibleRegion().contains(at));
    const TimelineTick* hit = canvas->TickAt(at);
    QVERIFY(hit);
    QCOMPARE(hit->seq, seq);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
    TraceView* view = live.window->View();
    QVERIFY(view->SelectedRow() >= 0);
    QVERIFY(view->LineText(view->SelectedRow()).contains(QStringLiteral("Beta1 working")));
    QVERIFY(live.Settle());  // more lines: the view stays held
    QVERIFY(view->LineText(view->SelectedRow()).contains(QStringLiteral("Beta1 working")));
    view->Follow();
    Release(gate);
    for (LiveClient& c : clients) QCOMPARE(c.Finish(), 0);
  }

  // Under a filter a mark shows only beside a line it shows; the global
  // trace file keeps every mark.
  void MarksUnderAFilterAndInTheFile() {
    ChangeSettings([](ServerSettings& s) { s.traceMarkChange = 1; });
    live.window->Command(IDM_GLOBAL_TRACE_ONOFF);
    QVERIFY(GetGlobalTrace(ServerOutput()).globalTraceOn);
    ViewOptions o = DefaultViewOptions();
    o.include = {"keep|settled", true, false};
    int bad = 0;
    QVERIFY(live.window->ApplyFilter(o, &bad));
    LiveClient client;
    QVERIFY(client.Start({"@0", "reg=Left", "@1", "reg=Right", "@0", "trace=keep 1", "@1", "trace=drop 1",
                          "@0", "trace=keep 2", "@1", "trace=drop 2"}));
    QCOMPARE(client.Finish(), 0);
    QVERIFY(live.Settle());
    const QStringList rows = live.ViewLines();
    QStringList marks, kept;
    for (const QString& r : rows) {
      if (r.startsWith(QStringLiteral("Process "))) marks << r;
      else kept << r;
    }
    QCOMPARE(kept.size(), 3);  // keep 1, keep 2, the settle line
    QVERIFY(kept[0].endsWith(QStringLiteral("> keep 1")) && kept[1].endsWith(QStringLiteral("> keep 2")));
    QCOMPARE(marks.size(), 3);  // one before each
    for (int i = 0; i + 1 < rows.size(); ++i)
      if (rows[i].startsWith(QStringLiteral("Process "))) QVERIFY(!rows[i + 1].startsWith(QStringLiteral("Process ")));
    QVERIFY(live.window->View()->FilterHidden() >= 4u);  // the drop lines and their marks, the registrations
    live.window->Command(IDM_GLOBAL_TRACE_CLOSE);
    const std::string file = CurrentSettings()->traceName;
    QCOMPARE(LinesWith(file, "Process " + std::to_string(client.pid) + " Thread ").size(), std::size_t{4});
    QCOMPARE(LinesWith(file, "> drop ").size(), std::size_t{2});
  }

  // A line from a sender over the socket carries no clock of the call: its
  // milliseconds and microseconds are its hundredths and zeros.
  void FineTimeOfASocketSender() {
    ChangeSettings([](ServerSettings& s) {
      SetText(s.format, "[$I] $M");
      SetText(s.timeFormat, "hh:mm:ss.fff ffffff");
    });
    LiveClient client;
    QVERIFY(client.Start({"trace=fine time"}, {"VRN_TRANSPORT=socket"}));
    QCOMPARE(client.Finish(), 0);
    QVERIFY(live.WaitForViewLine(QStringLiteral("] fine time")));
    QString line;
    for (const QString& l : live.ViewLines())
      if (l.endsWith(QStringLiteral("] fine time"))) line = l;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.(\d\d)0 (\d\d)0000\] fine time$)")).match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    QCOMPARE(m.captured(1), m.captured(2));
    // Through the shared memory the call's own clock comes along: the
    // milliseconds are the microseconds' first digits.
    LiveClient region;
    QVERIFY(region.Start({"trace=finer time"}));
    QCOMPARE(region.Finish(), 0);
    QVERIFY(live.WaitForViewLine(QStringLiteral("] finer time")));
    for (const QString& l : live.ViewLines())
      if (l.endsWith(QStringLiteral("] finer time"))) line = l;
    const QRegularExpressionMatch f =
        QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.(\d\d\d) (\d{6})\] finer time$)")).match(line);
    QVERIFY2(f.hasMatch(), qPrintable(line));
    QCOMPARE(f.captured(1), f.captured(2).left(3));
    ChangeSettings([](ServerSettings& s) {
      const ServerSettings d = TestSettings();
      SetText(s.format, d.format);
      SetText(s.timeFormat, d.timeFormat);
    });
  }

  // What a new user sees: three runs of vrndemo, each main thread and its
  // three workers in lanes of their own, side by side.
  void ThreeDemoRunsSideBySide() {
    const std::string script = std::string(std::getenv("VRN_SOURCE_DIR")) + "/sample/scripts/TEST.SPT";
    const char* bin = std::getenv("VRN_BIN_DIR");
    live.window->View()->SetKeptLines(10000);
    live.window->resize(1000, 720);
    live.window->Command(IDM_TIMELINE);
    auto* panes = qobject_cast<QSplitter*>(Pane()->parentWidget());
    QVERIFY(panes);
    panes->setSizes({460, 200});
    std::vector<pid_t> demos;
    for (int i = 0; i < 3; ++i) {
      // Each run in a folder of its own: the scripts name their trace files.
      const std::string dir = HomeFile("demo" + std::to_string(i));
      mkdir(dir.c_str(), 0700);
      demos.push_back(StartChild({"/bin/sh", "-c", "cd '" + dir + "' && exec '" + bin + "/vrndemo' '" + script + "'"}));
      QVERIFY(demos.back() > 0);
      // The next starts once this one's workers have registered.
      QTRY_VERIFY_WITH_TIMEOUT(CopyEntries(EntryTable::Threads).size() == 4u * (demos.size()), 20000);
    }
    // Every thread has read two action lines, a second apart.
    const auto busy = [&] {
      std::map<std::pair<uint32_t, uint32_t>, int> reads;
      VisitHistory(ServerHistory(), 1, true, [&](const LineRecord& r) {
        if (std::string(r.text, r.textLength).rfind("Read string", 0) == 0) ++reads[{r.pid, r.tid}];
        return true;
      });
      int threads = 0;
      for (const auto& [key, n] : reads) threads += n >= 2;
      return threads >= 12;
    };
    QTRY_VERIFY_WITH_TIMEOUT(busy(), 60000);
    // To their end, and the whole of the runs in sight.
    for (pid_t pid : demos) QCOMPARE(WaitChildExit(pid), 0);
    QVERIFY(live.Settle());
    Pane()->Refresh();
    const std::deque<TimelineTick>& ticks = Pane()->Model().Ticks();
    TimelineCanvas* canvas = Pane()->Canvas();
    canvas->SetNsPerPx(static_cast<double>(ticks.back().orderNs - ticks.front().timeNs) /
                       (canvas->width() - TIMELINE_LABEL_PX) * 1.05);
    QCoreApplication::processEvents();
    QVERIFY(LiveServer::Screenshot(live.window, QStringLiteral("timeline_vrndemo.png")));
    live.window->View()->SetKeptLines(VIEW_LINES_DEFAULT);
  }
};

QTEST_MAIN(ViewLiveTest)
#include "view_live_test.moc"
