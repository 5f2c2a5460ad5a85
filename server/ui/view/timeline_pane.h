// The timeline pane of the main window (command 11245, Ctrl+T): a row of
// buttons (Follow now, zoom in and out, the time in sight) over the drawing
// of the kept lines (timeline_canvas.h), one lane per registered process and
// thread. It reads the history the trace view reads (from the view's last
// Clear view on), and only while it is shown: closed, it holds nothing and
// costs nothing. A click on a tick selects
// that line in the view, which then holds, when the view shows it; otherwise
// the line is shown in a tooltip and the view is left as it is.
// Window thread only.
#ifndef VRN_UI_TIMELINE_PANE_H
#define VRN_UI_TIMELINE_PANE_H

#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "timeline_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class TimelineCanvas;
class TraceView;

// How often an open pane takes the new lines.
constexpr int TIMELINE_TICK_MS = 100;

class TimelinePane : public QWidget {
 public:
  TimelinePane(TraceView* view, QWidget* parent);

  // The gap bound ("TIMELINE GAP MS"); the drawing is built anew.
  void SetGapMs(uint32_t ms);
  // The texts of the current resource module (at start and after a change
  // of language); the lanes are built anew.
  void LoadTexts();
  // Takes the lines that came into the history (the pane's timer does it).
  void Refresh();

  TimelineCanvas* Canvas() const { return canvas_; }
  const TimelineModel& Model() const { return model_; }
  // Scrolls the lanes so that `lane` is in sight.
  void ShowLane(uint32_t lane);
  // A click on the tick of `seq`, as the canvas hands it on.
  void Clicked(uint64_t seq, QPoint globalPos);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void Rebuild();
  void ShowSpan();

  TraceView* view_;
  TimelineModel model_;
  TimelineCanvas* canvas_;
  QScrollArea* scroll_;
  QPushButton* follow_;
  QPushButton* zoomIn_;
  QPushButton* zoomOut_;
  QLabel* span_;
  QTimer tick_;
  int64_t gapNs_ = int64_t{1000} * 1000000;
};

#endif  // VRN_UI_TIMELINE_PANE_H
