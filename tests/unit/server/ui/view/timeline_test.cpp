// The timeline from a fixed set of kept lines: its lanes (registration and
// removal as start and end, per thread and per process, the unregistered in
// one), echo bands until the next echo, alarm ticks, the gaps and the axis
// around them; the drawing against a stored reference; hovering and clicking
// a tick (the view holds on a line it shows, a tip for one it does not);
// zoom, pan and following; the pane and its key in the main window.
#include <QtTest>

#include <QAction>
#include <QPushButton>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "help.h"
#include "history_records.h"
#include "main_window.h"
#include "timeline_axis.h"
#include "timeline_canvas.h"
#include "timeline_model.h"
#include "timeline_pane.h"
#include "trace_view.h"
#include "ui_test_env.h"
#include "vrn_resource_ids.h"

namespace {

constexpr int64_t MS = 1000000;
constexpr int64_t T0 = int64_t{1700000000} * 1000 * MS;  // 22:13:20 UTC

const TimelineTexts TEXTS{"Thread registered", "Thread removed", "Process registered", "Process removed"};

// Two registered processes (one with two threads, one with one), a sender
// that is not registered; script steps on two threads, a kill, a quiet
// spell of three seconds, a removal.
struct Fixture {
  LineHistory history;
  HistoryRecords records{history};
  uint64_t stepLine = 0;       // "step 2 done" of Alpha-main
  uint64_t unmonitored = 0;    // a line of Beta-main, whose Monitor is off
  uint64_t echoShaped = 0;     // user text shaped like an echo, without the flag

  uint64_t Add(int64_t atMs, uint32_t pid, uint32_t tid, const std::string& name, const std::string& text,
               LineKind kind = LineKind::Trace, uint8_t flags = 0, bool monitored = true) {
    HistoryRecords::Line l(name + " (" + std::to_string(pid) + ":" + std::to_string(tid) + ") > " + text, kind);
    l.pid = pid;
    l.tid = tid;
    l.name = name;
    l.text = text;
    l.flags = flags;
    l.monitored = monitored;
    l.timeNs = T0 + atMs * MS;
    return records.Add(l);
  }

  Fixture() {
    SetHistoryLines(history, 1000);
    Add(0, 100, 0, "Alpha", "Process registered", LineKind::Registry);
    Add(10, 100, 101, "Alpha-main", "Thread registered", LineKind::Registry);
    Add(20, 100, 102, "Alpha-worker", "Thread registered", LineKind::Registry);
    Add(30, 200, 0, "Beta", "Process registered", LineKind::Registry);
    Add(40, 200, 201, "Beta-main", "Thread registered", LineKind::Registry);
    Add(50, 100, 101, "Alpha-main", "TEST.SPT (0001) 1,step1", LineKind::Trace, LINE_ECHO);
    Add(120, 100, 101, "Alpha-main", "step 1 done");
    Add(300, 100, 101, "Alpha-main", "TEST.SPT (0002) 1,step2", LineKind::Trace, LINE_ECHO);
    Add(310, 100, 102, "Alpha-worker", "TEST2.SPT (0001) 2,load", LineKind::Trace, LINE_ECHO);
    stepLine = Add(420, 100, 101, "Alpha-main", "step 2 done");
    for (int i = 0; i < 10; ++i) Add(450 + 40 * i, 100, 102, "Alpha-worker", "load " + std::to_string(i));
    unmonitored = Add(500, 200, 201, "Beta-main", "quiet line", LineKind::Trace, 0, false);
    echoShaped = Add(520, 200, 201, "Beta-main", "TEST.SPT (0009) not an echo");
    Add(600, 0, 0, "", "an unregistered sender");
    Add(650, 100, 103, "", "a thread of Alpha that never registered");
    Add(700, 200, 0, "Beta", "Killing Beta (PID:200)", LineKind::Kill);
    Add(710, 200, 201, "Beta-main", "Thread removed", LineKind::Registry);
    Add(720, 200, 0, "Beta", "Process removed", LineKind::Registry);
    Add(950, 100, 101, "Alpha-main", "TEST.SPT (0003) 1,step3", LineKind::Trace, LINE_ECHO);
    // Three quiet seconds.
    Add(4000, 100, 101, "Alpha-main", "step 3 done");
    Add(4100, 0, 0, "", "another unregistered line");
    Add(4200, 100, 102, "Alpha-worker", "Thread removed", LineKind::Registry);
    Add(4300, 100, 101, "Alpha-main", "TEST.SPT (0004) 1,step4", LineKind::Trace, LINE_ECHO);
    Add(4500, 100, 101, "Alpha-main", "last line");
  }

  void Fill(TimelineModel& model) {
    model.Clear();
    model.Configure(TEXTS, false, 1000 * MS);
    VisitHistory(history, 1, true, [&](const LineRecord& r) {
      model.Add(r);
      return true;
    });
  }
};

std::string LaneName(const TimelineModel& m, uint32_t lane) {
  const TimelineLane& l = m.Lanes()[lane];
  return l.unregistered ? "*" : l.name + "/" + std::to_string(l.tid);
}

// The share of pixels of `a` and `b` that differ by more than `tolerance`
// in a channel.
double Differing(const QImage& a, const QImage& b, int tolerance) {
  if (a.size() != b.size()) return 1;
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
          std::abs(p.blue() - q.blue()) > tolerance)
        ++differing;
    }
  return static_cast<double>(differing) / (a.width() * a.height());
}

}  // namespace

class TimelineTest : public QObject {
  Q_OBJECT

  UiTestEnv env;

 private slots:
  void initTestCase() {
    // The ruler shows local times: one zone for every machine.
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY2(env.Start(), env.failure.c_str());
    std::snprintf(helpFileName, sizeof helpFileName, "%s", "vrnhlpgb.html");
    InitHelp();
    QVERIFY(HaveHelp());
  }
  void cleanupTestCase() {
    DestroyHelp();
    env.Stop();
  }

  void LanesBandsTicksAndGaps() {
    Fixture f;
    TimelineModel m;
    f.Fill(m);
    // Each process with its threads after it, the unregistered last.
    std::vector<std::string> lanes;
    for (uint32_t lane : m.LaneOrder()) lanes.push_back(LaneName(m, lane));
    QCOMPARE(lanes, (std::vector<std::string>{"Alpha/0", "Alpha-main/101", "Alpha-worker/102", "Beta/0",
                                              "Beta-main/201", "*"}));
    const auto lane = [&](const std::string& name) {
      for (uint32_t i = 0; i < m.Lanes().size(); ++i)
        if (LaneName(m, i) == name) return m.Lanes()[i];
      return TimelineLane{};
    };
    // Registration and removal are the lanes' start and end.
    QCOMPARE(lane("Alpha-worker/102").startNs, T0 + 20 * MS);
    QCOMPARE(lane("Alpha-worker/102").endNs, T0 + 4200 * MS);
    QCOMPARE(lane("Beta/0").endNs, T0 + 720 * MS);
    QCOMPARE(lane("Alpha-main/101").endNs, TIMELINE_OPEN);
    QCOMPARE(lane("*").startNs, TIMELINE_NO_START);
    QCOMPARE(lane("*").ticks, size_t{2});
    QCOMPARE(lane("Alpha/0").ticks, size_t{2});  // its registration, its unregistered thread
    // A band per echo, until the thread's next echo or the lane's end; a
    // line of the same shape without the flag is none.
    struct Band {
      std::string text;
      int64_t startMs, endMs;  // -1: open
    };
    std::vector<Band> bands;
    for (const TimelineBand& b : m.Bands())
      bands.push_back({b.text, (b.startNs - T0) / MS, b.endNs == TIMELINE_OPEN ? -1 : (b.endNs - T0) / MS});
    const std::vector<Band> expected = {{"TEST.SPT (0001) 1,step1", 50, 300},
                                        {"TEST.SPT (0002) 1,step2", 300, 950},
                                        {"TEST2.SPT (0001) 2,load", 310, 4200},
                                        {"TEST.SPT (0003) 1,step3", 950, 4300},
                                        {"TEST.SPT (0004) 1,step4", 4300, -1}};
    QCOMPARE(bands.size(), expected.size());
    for (size_t i = 0; i < bands.size(); ++i) {
      QCOMPARE(bands[i].text, expected[i].text);
      QCOMPARE(bands[i].startMs, expected[i].startMs);
      QCOMPARE(bands[i].endMs, expected[i].endMs);
    }
    int alarms = 0;
    for (const TimelineTick& t : m.Ticks()) alarms += t.kind == TickKind::Alarm;
    QCOMPARE(alarms, 1);
    // Two spans around the quiet seconds.
    QCOMPARE(m.Spans().size(), size_t{2});
    QCOMPARE(m.Spans()[0].lastNs, T0 + 950 * MS);
    QCOMPARE(m.Spans()[1].firstNs, T0 + 4000 * MS);

    // Older lines going: their ticks, bands and spans go; empty lanes are not drawn.
    m.DropBefore(f.echoShaped + 1);
    QCOMPARE(m.Bands().front().text, std::string("TEST.SPT (0003) 1,step3"));
    // The spans run on the largest time so far: the worker's last load line.
    QCOMPARE(m.Spans().front().firstNs, T0 + 810 * MS);
    lanes.clear();
    for (uint32_t l : m.LaneOrder()) lanes.push_back(LaneName(m, l));
    QCOMPARE(lanes, (std::vector<std::string>{"Alpha/0", "Alpha-main/101", "Alpha-worker/102", "Beta/0",
                                              "Beta-main/201", "*"}));
    m.DropBefore(f.echoShaped + 4);  // Alpha's unregistered thread goes too
    QCOMPARE(m.LaneOrder().size(), size_t{5});

    // Per process (the lines carry their process's name, and only
    // processes register): the threads' lines go to their process.
    m.Clear();
    m.Configure(TEXTS, true, 1000 * MS);
    VisitHistory(f.history, 1, true, [&](const LineRecord& r) {
      if (r.kind == LineKind::Registry && r.tid != 0) return true;
      LineRecord copy = r;
      if (r.nameLength > 0) {
        copy.name = r.pid == 100 ? "Alpha" : "Beta";
        copy.nameLength = r.pid == 100 ? 5 : 4;
      }
      m.Add(copy);
      return true;
    });
    lanes.clear();
    for (uint32_t l : m.LaneOrder()) lanes.push_back(LaneName(m, l));
    QCOMPARE(lanes, (std::vector<std::string>{"Alpha/0", "Beta/0", "*"}));
    QCOMPARE(m.Lanes()[m.LaneOrder()[0]].ticks, size_t{21});
  }

  void AxisAroundTheGaps() {
    Fixture f;
    TimelineModel m;
    f.Fill(m);
    const TimelineAxis axis{&m.Spans(), 5.0 * MS, TIMELINE_GAP_PX};
    QCOMPARE(axis.X(T0), 0.0);
    QCOMPARE(axis.X(T0 + 950 * MS), 190.0);
    // The three seconds take the gap's pixels alone.
    QCOMPARE(axis.X(T0 + 4000 * MS), 190.0 + TIMELINE_GAP_PX);
    QCOMPARE(axis.Width(), 190.0 + TIMELINE_GAP_PX + 100.0);
    QCOMPARE(axis.X(T0 + 2475 * MS), 190.0 + TIMELINE_GAP_PX / 2.0);
    for (int64_t ms : {0, 77, 950, 2000, 4000, 4333, 6000})
      QCOMPARE(axis.Ns(axis.X(T0 + ms * MS)), T0 + ms * MS);
    QCOMPARE(axis.X(T0 - 10 * MS), -2.0);
  }

  void DrawingMatchesTheReference() {
    Fixture f;
    TimelineModel m;
    f.Fill(m);
    TimelineCanvas canvas(m, nullptr);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    canvas.setFont(font);
    canvas.unregisteredName = QStringLiteral("Unregistered");
    canvas.resize(720, 160);
    canvas.SetNsPerPx(5.0 * MS);
    const QImage drawn = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    UiTestEnv::Screenshot(&canvas, QStringLiteral("timeline_reference_drawn.png"));
    const QString reference = QStringLiteral(VRN_TIMELINE_REFERENCE);
    if (qEnvironmentVariableIsSet("VRN_WRITE_REFERENCE")) QVERIFY(drawn.save(reference));
    const QImage stored(reference);
    QVERIFY2(!stored.isNull(), qPrintable(reference));
    const double differing = Differing(drawn, stored.convertToFormat(QImage::Format_RGB32), 40);
    qInfo("pixels differing from the reference: %.2f %%", differing * 100);
    QVERIFY(differing < 0.02);
    // A tick is where its time is, in its lane's row.
    int red = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c = drawn.pixelColor(canvas.XOf(T0 + 700 * MS) + dx, canvas.LaneTop(3) + TIMELINE_LANE_PX / 2);
      if (c.red() > 150 && c.green() < 80) ++red;
    }
    QVERIFY(red > 0);
  }

  // Hover shows a tick's line; a click selects it in the view, which holds,
  // when the view shows it, else a tip says so and the view stays as it was.
  void HoverAndClick() {
    Fixture f;
    TraceView view(nullptr, &f.history);
    view.resize(400, 200);
    view.Drain();
    TimelinePane pane(&view, nullptr);
    pane.resize(720, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    TimelineCanvas* canvas = pane.Canvas();
    canvas->SetNsPerPx(5.0 * MS);
    QVERIFY(canvas->Following());
    const auto at = [&](int64_t ms, uint32_t laneRow) {
      return QPoint(canvas->XOf(T0 + ms * MS), TIMELINE_RULER_PX + static_cast<int>(laneRow) * TIMELINE_LANE_PX +
                                                   TIMELINE_LANE_PX / 2);
    };
    const TimelineTick* hit = canvas->TickAt(at(420, 1));
    QVERIFY(hit);
    QCOMPARE(hit->seq, f.stepLine);
    QVERIFY(!canvas->TickAt(at(420, 2)));  // not in that lane
    QHelpEvent hover(QEvent::ToolTip, at(420, 1), canvas->mapToGlobal(at(420, 1)));
    QCoreApplication::sendEvent(canvas, &hover);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Alpha-main (100:101) > step 2 done"));

    QCOMPARE(view.SelectedRow(), -1);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(420, 1));
    QCOMPARE(view.SelectedRow(), view.RowOfSeq(f.stepLine));
    QVERIFY(view.RowInSight(view.SelectedRow()));
    view.Enqueue("one more");
    view.Drain();
    QCOMPARE(view.LineSeq(view.SelectedRow()), f.stepLine);  // held
    // A line the view does not show: a tip, and the view as it was.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(500, 4));
    QTRY_VERIFY(QToolTip::text().startsWith(QStringLiteral("Not shown in the view:\nBeta-main (200:201)")));
    QCOMPARE(view.LineSeq(view.SelectedRow()), f.stepLine);
  }

  void ZoomPanAndFollow() {
    Fixture f;
    TimelineModel m;
    f.Fill(m);
    TimelineCanvas canvas(m, nullptr);
    canvas.resize(720, 140);
    canvas.SetNsPerPx(1.0 * MS);  // wider than the canvas
    const int newest = canvas.XOf(T0 + 4500 * MS);
    QVERIFY(newest > 700 && newest < 720);  // following: at the right edge
    canvas.PanBy(-100);
    QVERIFY(!canvas.Following());
    QCOMPARE(canvas.XOf(T0 + 4500 * MS), newest + 100);
    // Zooming keeps the time under the pointer where it is.
    const int x = canvas.XOf(T0 + 4000 * MS);
    canvas.ZoomBy(2.0, x);
    QCOMPARE(canvas.NsPerPx(), 0.5 * MS);
    QVERIFY(std::abs(canvas.XOf(T0 + 4000 * MS) - x) <= 1);
    QTest::keyClick(&canvas, Qt::Key_End);
    QVERIFY(canvas.Following());
    QVERIFY(std::abs(canvas.XOf(T0 + 4500 * MS) - newest) <= 1);
    QTest::keyClick(&canvas, Qt::Key_Minus);
    QCOMPARE(canvas.NsPerPx(), 0.5 * MS / 0.8);
    QVERIFY(canvas.Following());  // zooming while following keeps following
    QTest::keyClick(&canvas, Qt::Key_Left);
    QVERIFY(!canvas.Following());
  }

  // In the main window: the menu item and Ctrl+T show and hide the pane; it
  // reads the server's history only while shown; F1 there is its own help.
  void PaneInTheMainWindow() {
    MainWindow* window = env.window;
    TimelinePane* pane = window->Timeline();
    QVERIFY(!pane->isVisible());
    QVERIFY(!window->IsMenuItemChecked(IDM_TIMELINE));
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(pane->isVisible());
    QVERIFY(window->IsMenuItemChecked(IDM_TIMELINE));
    window->View()->Enqueue("a line for the timeline");
    QTRY_VERIFY(!pane->Model().Ticks().empty());
    pane->Canvas()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pane->Canvas()));
    QCOMPARE(ShowHelpPanel(IDD_TIMELINE), unsigned(IDC_TIMELINE_CANVAS));
    auto* follow = pane->findChild<QPushButton*>(QStringLiteral("c%1").arg(IDC_TIMELINE_FOLLOW));
    QVERIFY(follow);
    QCOMPARE(follow->text(), QStringLiteral("&Follow now"));
    QVERIFY(!follow->isEnabled());
    window->Command(IDM_TIMELINE);
    QVERIFY(!pane->isVisible());
    QVERIFY(!window->IsMenuItemChecked(IDM_TIMELINE));
    QVERIFY(pane->Model().Ticks().empty());  // closed, it holds nothing
  }
};

QTEST_MAIN(TimelineTest)
#include "timeline_test.moc"
