#include "timeline_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "line_history.h"
#include "mnemonic_text.h"
#include "settings.h"
#include "timeline_canvas.h"
#include "trace_view.h"
#include "ui_strings.h"
#include "view_control.h"
#include "vrn_resource_ids.h"

namespace {

// Past this many lanes without a kept line (processes that came and went)
// the lanes are built anew from the kept lines.
constexpr size_t EMPTY_LANES_KEPT = 64;

}  // namespace

TimelinePane::TimelinePane(TraceView* view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("timelinePane"));
  canvas_ = ViewControl(new TimelineCanvas(model_, this), IDC_TIMELINE_CANVAS);
  follow_ = ViewControl(new QPushButton(this), IDC_TIMELINE_FOLLOW);
  zoomIn_ = ViewControl(new QPushButton(QStringLiteral("+"), this), IDC_TIMELINE_ZOOM_IN);
  zoomOut_ = ViewControl(new QPushButton(QStringLiteral("\u2212"), this), IDC_TIMELINE_ZOOM_OUT);
  span_ = ViewControl(new QLabel(this), IDC_TIMELINE_SPAN);
  for (QPushButton* b : {follow_, zoomIn_, zoomOut_}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(4, 2, 4, 2);
  buttons->addWidget(follow_);
  buttons->addWidget(zoomIn_);
  buttons->addWidget(zoomOut_);
  buttons->addWidget(span_, 1);
  // More lanes than fit scroll; the drawing always has the pane's width.
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(canvas_);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(buttons);
  column->addWidget(scroll_, 1);
  connect(follow_, &QPushButton::clicked, this, [this] { canvas_->FollowNow(); });
  connect(zoomIn_, &QPushButton::clicked, this, [this] { canvas_->ZoomBy(1.25); });
  connect(zoomOut_, &QPushButton::clicked, this, [this] { canvas_->ZoomBy(0.8); });
  canvas_->onViewChanged = [this] { ShowSpan(); };
  canvas_->onTickClicked = [this](const TimelineTick& tick, QPoint at) { Clicked(tick.seq, at); };
  canvas_->lineText = [this](uint64_t seq) {
    QString text = UiQString(IDS_TIMELINE_GONE);
    VisitHistoryLine(view_->History(), seq, [&](const LineRecord& r) {
      text = QString::fromUtf8(r.bytes, static_cast<qsizetype>(r.length));
    });
    return text;
  };
  tick_.setInterval(TIMELINE_TICK_MS);
  connect(&tick_, &QTimer::timeout, this, [this] { Refresh(); });
  LoadTexts();
  hide();
}

void TimelinePane::LoadTexts() {
  follow_->setText(MnemonicText(UiString(IDS_TIMELINE_FOLLOW)));
  zoomIn_->setToolTip(UiQString(IDS_TIMELINE_ZOOM_IN));
  zoomOut_->setToolTip(UiQString(IDS_TIMELINE_ZOOM_OUT));
  canvas_->unregisteredName = UiQString(IDS_TIMELINE_UNREGISTERED);
  canvas_->gapText = UiQString(IDS_TIMELINE_GAP);
  ShowSpan();
  if (isVisible()) Rebuild();
}

void TimelinePane::SetGapMs(uint32_t ms) {
  gapNs_ = int64_t{ms} * 1000000;
  if (isVisible()) Rebuild();
}

void TimelinePane::Rebuild() {
  TimelineTexts texts{UiString(IDS_THREAD_REGISTERED), UiString(IDS_THREAD_REMOVED),
                      UiString(IDS_PROCESS_REGISTERED), UiString(IDS_PROCESS_REMOVED)};
  model_.Clear();
  model_.Configure(texts, CurrentSettings()->fileMode != 0, gapNs_);
  Refresh();
}

void TimelinePane::Refresh() {
  LineHistory& history = view_->History();
  const HistorySize now = HistoryNow(history);
  if (now.lines == 0) return;
  if (model_.EmptyLanes() > EMPTY_LANES_KEPT) {
    model_.Clear();
    Rebuild();
    return;
  }
  // What Clear view took away is gone from here too.
  const uint64_t first = std::max(now.firstSeq, view_->ClearedUpTo() + 1);
  const uint64_t before = model_.LastSeq();
  const size_t ticks = model_.Ticks().size();
  model_.DropBefore(first);
  VisitHistory(history, std::max(model_.LastSeq() + 1, first), true, [&](const LineRecord& r) {
    if (r.seq > now.lastSeq) return false;
    model_.Add(r);
    return true;
  });
  if (model_.LastSeq() == before && model_.Ticks().size() == ticks) return;
  canvas_->setMinimumHeight(TIMELINE_RULER_PX + static_cast<int>(model_.LaneOrder().size()) * TIMELINE_LANE_PX);
  canvas_->update();
}

void TimelinePane::ShowLane(uint32_t lane) {
  const int top = canvas_->LaneTop(lane);
  if (top >= 0) scroll_->ensureVisible(0, top + TIMELINE_LANE_PX / 2, 0, TIMELINE_LANE_PX);
}

void TimelinePane::Clicked(uint64_t seq, QPoint globalPos) {
  view_->Drain();
  if (view_->ShowLine(seq)) return;
  QString line;
  const bool kept = VisitHistoryLine(view_->History(), seq, [&](const LineRecord& r) {
    line = QString::fromUtf8(r.bytes, static_cast<qsizetype>(r.length));
  });
  QToolTip::showText(globalPos,
                     kept ? UiQString(IDS_TIMELINE_NOT_SHOWN).replace(QStringLiteral("%s"), line)
                          : UiQString(IDS_TIMELINE_GONE),
                     canvas_);
}

void TimelinePane::ShowSpan() {
  span_->setText(UiQString(IDS_TIMELINE_SPAN).replace(QStringLiteral("%s"), TimelineLength(canvas_->SpanInSight())));
  follow_->setEnabled(!canvas_->Following());
}

void TimelinePane::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Rebuild();
  tick_.start();
}

void TimelinePane::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  tick_.stop();
  model_.Clear();  // closed, it holds nothing
}
