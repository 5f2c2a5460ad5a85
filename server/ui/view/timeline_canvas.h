// The drawing of the timeline (timeline_model.h): a time ruler on top, then a
// row per lane with its name on the left, its life from registration to
// removal as a line, the echo bands, a tick per line (alarm ticks in red) and
// the gaps, each drawn the same width with its length written in it.
//
// It follows like the trace view: while following, the newest line is at the
// right edge; dragging or the arrow keys pan (and stop following), the wheel
// and +/- zoom (around the pointer), End or FollowNow follows again.
// Hovering a tick shows its line; a click on one hands it to onTickClicked.
// Window thread only.
#ifndef VRN_UI_TIMELINE_CANVAS_H
#define VRN_UI_TIMELINE_CANVAS_H

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "timeline_axis.h"
#include "timeline_model.h"

constexpr int TIMELINE_LABEL_PX = 200;
constexpr int TIMELINE_RULER_PX = 18;
// A lane's row: its steps' band on top, its ticks and its life line under it.
constexpr int TIMELINE_LANE_PX = 22;
constexpr int TIMELINE_BAND_PX = 13;
constexpr int TIMELINE_GAP_PX = 56;
constexpr double TIMELINE_MIN_NS_PER_PX = 1e3;   // a microsecond a pixel
constexpr double TIMELINE_MAX_NS_PER_PX = 1e10;  // ten seconds a pixel

// "2.5 s", "340 ms", "12 min": a length for a gap or the span in sight.
QString TimelineLength(int64_t ns);

class TimelineCanvas : public QWidget {
 public:
  TimelineCanvas(const TimelineModel& model, QWidget* parent);

  bool Following() const { return following_; }
  void FollowNow();
  // Zooms in (factor > 1) or out around viewport x `anchor` (-1: the right
  // edge while following, else the middle).
  void ZoomBy(double factor, int anchor = -1);
  // Moves the time in sight by `px` pixels (positive: towards the newer).
  void PanBy(double px);
  double NsPerPx() const { return nsPerPx_; }
  void SetNsPerPx(double nsPerPx);
  // The length of time in sight, gaps not counted.
  int64_t SpanInSight() const;

  // The tick drawn at `p` (within a few pixels, in its lane); nullptr none.
  const TimelineTick* TickAt(QPoint p) const;
  // Where a time is drawn (widget x), and the top of a lane's row (-1: not drawn).
  int XOf(int64_t ns) const;
  int LaneTop(uint32_t lane) const;

  // The texts it needs from outside: a line by its seq ("" when gone), and
  // the names of a gap ("%s" its length) and of the unregistered lane.
  std::function<QString(uint64_t seq)> lineText;
  QString gapText = QStringLiteral("%s");
  QString unregisteredName;
  std::function<void(const TimelineTick& tick, QPoint globalPos)> onTickClicked;
  // Following or the scale changed.
  std::function<void()> onViewChanged;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  TimelineAxis Axis() const;
  // The axis position at the canvas's right edge.
  double RightX() const;
  int PlotWidth() const { return std::max(1, width() - TIMELINE_LABEL_PX); }
  void Changed();
  void PaintRuler(QPainter& p, const TimelineAxis& axis, double left) const;
  void PaintGaps(QPainter& p, const TimelineAxis& axis, double left) const;
  void PaintLanes(QPainter& p, const TimelineAxis& axis, double left, const std::vector<uint32_t>& order) const;

  const TimelineModel& model_;
  double nsPerPx_ = 1e7;  // ten milliseconds a pixel
  bool following_ = true;
  double rightX_ = 0;     // while not following
  int dragFrom_ = -1;
  bool dragged_ = false;
};

#endif  // VRN_UI_TIMELINE_CANVAS_H
