#include "timeline_canvas.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Room after the newest line while following.
constexpr int RIGHT_MARGIN_PX = 8;
// A tick this near the pointer is the one under it.
constexpr int HIT_PX = 4;
// How much earlier than the lines before it a line may be stamped (its
// sender's clock against the others'): searches by time look this far beyond.
constexpr int64_t ORDER_SLACK_NS = 2000000000;
// Ruler marks at least this far apart.
constexpr int RULER_STEP_PX = 90;

const QColor LABEL_BACKGROUND(0xEE, 0xEE, 0xEE);
const QColor ROW_SHADE(0xF6, 0xF6, 0xF6);
const QColor LIFE_LINE(0xA0, 0xA0, 0xA0);
const QColor STARTED(0x2E, 0x8B, 0x57);
const QColor ENDED(0x55, 0x55, 0x55);
const QColor TICK(0x20, 0x20, 0x20);
const QColor ALARM(0xD0, 0x10, 0x10);
const QColor GAP(0xC8, 0xC8, 0xC8);

// A light colour of its own for each step text, the same every time.
QColor BandColour(const std::string& text) {
  const uint32_t h = static_cast<uint32_t>(qHash(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), 0));
  return QColor::fromHsv(static_cast<int>(h % 360), 60, 245);
}

// The local time of `ns` with `digits` digits of the second's fraction.
QString ClockText(int64_t ns, int digits) {
  const int64_t second = 1000000000;
  const int64_t rest = ((ns % second) + second) % second;
  const time_t seconds = static_cast<time_t>((ns - rest) / second);
  struct tm local;
  localtime_r(&seconds, &local);
  QString text = QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  if (digits > 0) {
    int64_t fraction = rest;
    for (int i = 9; i > digits; --i) fraction /= 10;
    text += QStringLiteral(".%1").arg(fraction, digits, 10, QLatin1Char('0'));
  }
  return text;
}

// The ruler's step: 1, 2 or 5 times a power of ten nanoseconds, then
// seconds, minutes and hours, at least RULER_STEP_PX apart.
int64_t RulerStep(double nsPerPx) {
  const double least = nsPerPx * RULER_STEP_PX;
  for (int64_t power = 1000; power <= int64_t{1000000000}; power *= 10)
    for (int64_t m : {1, 2, 5})
      if (static_cast<double>(power * m) >= least && power * m <= int64_t{1000000000}) return power * m;
  for (int64_t s : {2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600, 43200, 86400})
    if (static_cast<double>(s) * 1e9 >= least) return s * 1000000000;
  return int64_t{86400} * 1000000000;
}

}  // namespace

QString TimelineLength(int64_t ns) {
  const double v = static_cast<double>(ns);
  if (ns < 1000) return QStringLiteral("%1 ns").arg(ns);
  if (ns < 1000000) return QStringLiteral("%1 \u00B5s").arg(v / 1e3, 0, 'f', v < 1e4 ? 1 : 0);
  if (ns < 1000000000) return QStringLiteral("%1 ms").arg(v / 1e6, 0, 'f', v < 1e7 ? 1 : 0);
  if (ns < int64_t{60} * 1000000000) return QStringLiteral("%1 s").arg(v / 1e9, 0, 'f', 1);
  if (ns < int64_t{3600} * 1000000000) return QStringLiteral("%1 min").arg(v / 6e10, 0, 'f', 0);
  return QStringLiteral("%1 h").arg(v / 3.6e12, 0, 'f', 1);
}

TimelineCanvas::TimelineCanvas(const TimelineModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setMinimumHeight(TIMELINE_RULER_PX + 2 * TIMELINE_LANE_PX);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TimelineAxis TimelineCanvas::Axis() const { return TimelineAxis{&model_.Spans(), nsPerPx_, TIMELINE_GAP_PX}; }

double TimelineCanvas::RightX() const { return following_ ? Axis().Width() + RIGHT_MARGIN_PX : rightX_; }

void TimelineCanvas::Changed() {
  update();
  if (onViewChanged) onViewChanged();
}

void TimelineCanvas::FollowNow() {
  following_ = true;
  Changed();
}

void TimelineCanvas::SetNsPerPx(double nsPerPx) {
  nsPerPx_ = std::clamp(nsPerPx, TIMELINE_MIN_NS_PER_PX, TIMELINE_MAX_NS_PER_PX);
  Changed();
}

int64_t TimelineCanvas::SpanInSight() const { return static_cast<int64_t>(nsPerPx_ * PlotWidth()); }

void TimelineCanvas::ZoomBy(double factor, int anchor) {
  if (anchor < 0) anchor = following_ ? width() : TIMELINE_LABEL_PX + PlotWidth() / 2;
  const double left = RightX() - PlotWidth();
  const double offset = anchor - TIMELINE_LABEL_PX;
  const int64_t at = Axis().Ns(left + offset);
  nsPerPx_ = std::clamp(nsPerPx_ / factor, TIMELINE_MIN_NS_PER_PX, TIMELINE_MAX_NS_PER_PX);
  // The time under the anchor stays there; a following view keeps its edge.
  if (!following_) rightX_ = Axis().X(at) - offset + PlotWidth();
  Changed();
}

void TimelineCanvas::PanBy(double px) {
  const double right = RightX();
  following_ = false;
  const double width = Axis().Width();
  rightX_ = std::clamp(right + px, std::min<double>(PlotWidth(), width), width + PlotWidth());
  Changed();
}

int TimelineCanvas::XOf(int64_t ns) const {
  const double left = RightX() - PlotWidth();
  return TIMELINE_LABEL_PX + static_cast<int>(std::lround(Axis().X(ns) - left));
}

int TimelineCanvas::LaneTop(uint32_t lane) const {
  const std::vector<uint32_t> order = model_.LaneOrder();
  const auto it = std::find(order.begin(), order.end(), lane);
  if (it == order.end()) return -1;
  return TIMELINE_RULER_PX + static_cast<int>(it - order.begin()) * TIMELINE_LANE_PX;
}

const TimelineTick* TimelineCanvas::TickAt(QPoint p) const {
  if (p.x() < TIMELINE_LABEL_PX || p.y() < TIMELINE_RULER_PX) return nullptr;
  const std::vector<uint32_t> order = model_.LaneOrder();
  const size_t row = static_cast<size_t>((p.y() - TIMELINE_RULER_PX) / TIMELINE_LANE_PX);
  if (row >= order.size()) return nullptr;
  const uint32_t lane = order[row];
  const TimelineAxis axis = Axis();
  const double left = RightX() - PlotWidth();
  const double at = left + (p.x() - TIMELINE_LABEL_PX);
  const int64_t from = axis.Ns(at - HIT_PX);
  const int64_t to = axis.Ns(at + HIT_PX);
  const std::deque<TimelineTick>& ticks = model_.Ticks();
  // In whole pixels, as drawn: of the ticks on one pixel the newest.
  const long column = p.x() - TIMELINE_LABEL_PX;
  const TimelineTick* best = nullptr;
  long bestDistance = HIT_PX + 1;
  for (size_t i = model_.FirstTickFrom(from); i < ticks.size() && ticks[i].orderNs <= to + ORDER_SLACK_NS; ++i) {
    const TimelineTick& t = ticks[i];
    if (t.lane != lane || t.timeNs < from || t.timeNs > to) continue;
    const long distance = std::labs(std::lround(axis.X(t.timeNs) - left) - column);
    if (distance <= bestDistance) {
      bestDistance = distance;
      best = &t;
    }
  }
  return best;
}

void TimelineCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const std::vector<uint32_t> order = model_.LaneOrder();
  const TimelineAxis axis = Axis();
  const double left = RightX() - PlotWidth();
  if (!model_.Spans().empty()) {
    p.save();
    p.setClipRect(TIMELINE_LABEL_PX, 0, PlotWidth(), height());
    for (size_t row = 1; row < order.size(); row += 2)
      p.fillRect(TIMELINE_LABEL_PX, TIMELINE_RULER_PX + static_cast<int>(row) * TIMELINE_LANE_PX, PlotWidth(),
                 TIMELINE_LANE_PX, ROW_SHADE);
    PaintGaps(p, axis, left);
    PaintRuler(p, axis, left);
    PaintLanes(p, axis, left, order);
    p.restore();
  }
  // The names, over anything drawn under them.
  p.fillRect(0, 0, TIMELINE_LABEL_PX, height(), LABEL_BACKGROUND);
  p.setPen(QColor(0xB0, 0xB0, 0xB0));
  p.drawLine(TIMELINE_LABEL_PX - 1, 0, TIMELINE_LABEL_PX - 1, height());
  p.drawLine(0, TIMELINE_RULER_PX - 1, width(), TIMELINE_RULER_PX - 1);
  QFont bold = font();
  bold.setBold(true);
  for (size_t row = 0; row < order.size(); ++row) {
    const TimelineLane& lane = model_.Lanes()[order[row]];
    const QRect r(4, TIMELINE_RULER_PX + static_cast<int>(row) * TIMELINE_LANE_PX, TIMELINE_LABEL_PX - 8,
                  TIMELINE_LANE_PX);
    QString name = lane.unregistered ? unregisteredName : QString::fromStdString(lane.name);
    const bool process = !lane.unregistered && lane.tid == 0;
    if (process) name += QStringLiteral(" (%1)").arg(lane.pid);
    else if (!lane.unregistered) name += QStringLiteral(" (%1:%2)").arg(lane.pid).arg(lane.tid);
    p.setFont(process || lane.unregistered ? bold : font());
    p.setPen(Qt::black);
    p.drawText(r.adjusted(process || lane.unregistered ? 0 : 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(name, Qt::ElideRight, r.width() - (process ? 0 : 10)));
  }
  p.setFont(font());
}

void TimelineCanvas::PaintRuler(QPainter& p, const TimelineAxis& axis, double left) const {
  const std::deque<TimelineSpan>& spans = model_.Spans();
  const int64_t step = RulerStep(nsPerPx_);
  const int digits = step >= 1000000000 ? 0 : step >= 1000000 ? 3 : 6;
  const double right = left + PlotWidth();
  const int64_t from = axis.Ns(left - RULER_STEP_PX);
  const int64_t to = axis.Ns(right);
  // Where time runs evenly: before the first span, each span, after the
  // last; not across a gap.
  std::vector<std::pair<int64_t, int64_t>> stretches;
  stretches.emplace_back(INT64_MIN, spans.front().firstNs);
  for (const TimelineSpan& s : spans) stretches.emplace_back(s.firstNs, s.lastNs);
  stretches.emplace_back(spans.back().lastNs, INT64_MAX);
  p.setPen(Qt::black);
  const QFontMetrics metrics = p.fontMetrics();
  int lastLabelEnd = INT32_MIN;
  for (const auto& [first, last] : stretches) {
    const int64_t a = std::max(first, from);
    const int64_t b = std::min(last, to);
    if (a > b) continue;
    const int64_t start = a >= 0 ? (a / step + (a % step > 0)) * step : (a / step) * step;
    for (int64_t t = start; t <= b; t += step) {
      const int x = TIMELINE_LABEL_PX + static_cast<int>(std::lround(axis.X(t) - left));
      p.drawLine(x, TIMELINE_RULER_PX - 5, x, TIMELINE_RULER_PX - 1);
      const QString text = ClockText(t, digits);
      if (x + 3 <= lastLabelEnd) continue;
      p.drawText(x + 3, TIMELINE_RULER_PX - 5, text);
      lastLabelEnd = x + 3 + metrics.horizontalAdvance(text) + 6;
    }
  }
}

void TimelineCanvas::PaintGaps(QPainter& p, const TimelineAxis& axis, double left) const {
  const std::deque<TimelineSpan>& spans = model_.Spans();
  const double right = left + PlotWidth();
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    const double x0 = axis.SpanX(i) + static_cast<double>(spans[i].lastNs - spans[i].firstNs) / nsPerPx_;
    if (x0 + TIMELINE_GAP_PX < left) continue;
    if (x0 > right) break;
    const QRect r(TIMELINE_LABEL_PX + static_cast<int>(std::lround(x0 - left)) + 2, 0, TIMELINE_GAP_PX - 4,
                  height());
    p.fillRect(r, QBrush(GAP, Qt::BDiagPattern));
    p.fillRect(QRect(r.left(), 0, r.width(), TIMELINE_RULER_PX - 1), QColor(0xE4, 0xE4, 0xE4));
    p.setPen(Qt::black);
    p.drawText(QRect(r.left(), 0, r.width(), TIMELINE_RULER_PX - 1), Qt::AlignCenter,
               TimelineLength(spans[i + 1].firstNs - spans[i].lastNs));
  }
}

void TimelineCanvas::PaintLanes(QPainter& p, const TimelineAxis& axis, double left,
                                const std::vector<uint32_t>& order) const {
  const int plotLeft = TIMELINE_LABEL_PX;
  const int plotRight = TIMELINE_LABEL_PX + PlotWidth();
  const auto xOf = [&](int64_t ns) {
    return static_cast<int>(std::lround(std::clamp(plotLeft + axis.X(ns) - left, -1e6, 1e6)));
  };
  std::vector<int> rowOf(model_.Lanes().size(), -1);
  for (size_t row = 0; row < order.size(); ++row) rowOf[order[row]] = static_cast<int>(row);
  const int64_t newest = model_.Ticks().empty() ? 0 : model_.Ticks().back().orderNs;
  const auto top = [](int row) { return TIMELINE_RULER_PX + row * TIMELINE_LANE_PX; };

  // Each lane's life, from its registration to its removal.
  // The tick zone, under the band.
  const int tickTop = 2 + TIMELINE_BAND_PX;
  const int tickBottom = TIMELINE_LANE_PX - 2;
  for (size_t row = 0; row < order.size(); ++row) {
    const TimelineLane& lane = model_.Lanes()[order[row]];
    const int y = top(static_cast<int>(row)) + (tickTop + tickBottom) / 2;
    const bool started = lane.startNs != TIMELINE_NO_START;
    const bool ended = lane.endNs != TIMELINE_OPEN;
    const int x0 = started ? xOf(lane.startNs) : plotLeft;
    const int x1 = ended ? xOf(lane.endNs) : std::max(xOf(newest), plotRight);
    p.setPen(LIFE_LINE);
    p.drawLine(std::max(x0, plotLeft), y, std::min(x1, plotRight), y);
    if (started) p.fillRect(x0 - 1, top(static_cast<int>(row)) + 1, 3, TIMELINE_LANE_PX - 2, STARTED);
    if (ended) p.fillRect(x1 - 1, top(static_cast<int>(row)) + 1, 3, TIMELINE_LANE_PX - 2, ENDED);
  }

  // The script steps, each until the lane's next one.
  const QFontMetrics metrics = p.fontMetrics();
  for (const TimelineBand& band : model_.Bands()) {
    const int row = rowOf[band.lane];
    if (row < 0) continue;
    const TimelineLane& lane = model_.Lanes()[band.lane];
    const int64_t end = band.endNs != TIMELINE_OPEN ? band.endNs
                        : lane.endNs != TIMELINE_OPEN ? lane.endNs
                                                      : newest;
    const int x0 = xOf(band.startNs);
    const int x1 = std::max(xOf(end), x0 + 2);
    if (x1 < plotLeft || x0 > plotRight) continue;
    const QRect r(x0, top(row) + 2, x1 - x0, TIMELINE_BAND_PX);
    p.fillRect(r, BandColour(band.text));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect inside = r.adjusted(3, 0, -2, 0).intersected(QRect(plotLeft + 2, r.top(), plotRight - plotLeft, r.height()));
    if (inside.width() > metrics.averageCharWidth() * 3) {
      p.setPen(Qt::black);
      p.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft,
                 metrics.elidedText(QString::fromStdString(band.text), Qt::ElideRight, inside.width()));
    }
  }

  // The ticks: what falls on one pixel of one lane is one stroke.
  const int w = PlotWidth();
  std::vector<uint8_t> marks(order.size() * static_cast<size_t>(w), 0);
  const int64_t from = axis.Ns(left);
  const int64_t to = axis.Ns(left + w);
  const std::deque<TimelineTick>& ticks = model_.Ticks();
  TimelineAxis::Cursor cursor;
  for (size_t i = model_.FirstTickFrom(from); i < ticks.size() && ticks[i].orderNs <= to + ORDER_SLACK_NS; ++i) {
    const TimelineTick& t = ticks[i];
    const int row = rowOf[t.lane];
    if (row < 0 || t.timeNs < from || t.timeNs > to) continue;
    const int col = static_cast<int>(std::lround(axis.X(t.timeNs, &cursor) - left));
    if (col < 0 || col >= w) continue;
    marks[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)] |=
        t.kind == TickKind::Alarm ? 2 : 1;
  }
  std::vector<QLine> lines, alarms;
  for (size_t row = 0; row < order.size(); ++row) {
    const int y = top(static_cast<int>(row));
    for (int col = 0; col < w; ++col) {
      const uint8_t m = marks[row * static_cast<size_t>(w) + static_cast<size_t>(col)];
      if (m & 2) alarms.emplace_back(plotLeft + col, y + 1, plotLeft + col, y + TIMELINE_LANE_PX - 2);
      else if (m & 1) lines.emplace_back(plotLeft + col, y + tickTop, plotLeft + col, y + tickBottom);
    }
  }
  p.setPen(QPen(TICK, 1));
  p.drawLines(lines.data(), static_cast<int>(lines.size()));
  p.setPen(QPen(ALARM, 2));
  p.drawLines(alarms.data(), static_cast<int>(alarms.size()));
}

bool TimelineCanvas::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  if (const TimelineTick* t = TickAt(help->pos())) {
    QToolTip::showText(help->globalPos(), lineText ? lineText(t->seq) : QString(), this);
    return true;
  }
  // Over a gap: its length.
  const std::deque<TimelineSpan>& spans = model_.Spans();
  const TimelineAxis axis = Axis();
  const double at = RightX() - PlotWidth() + (help->pos().x() - TIMELINE_LABEL_PX);
  for (size_t i = 0; help->pos().x() >= TIMELINE_LABEL_PX && i + 1 < spans.size(); ++i) {
    const double x0 = axis.SpanX(i) + static_cast<double>(spans[i].lastNs - spans[i].firstNs) / nsPerPx_;
    if (x0 > at) break;
    if (at <= x0 + TIMELINE_GAP_PX) {
      QToolTip::showText(help->globalPos(),
                         QString(gapText).replace(QStringLiteral("%s"),
                                                  TimelineLength(spans[i + 1].firstNs - spans[i].lastNs)),
                         this);
      return true;
    }
  }
  QToolTip::hideText();
  e->ignore();
  return true;
}

void TimelineCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  dragFrom_ = e->position().toPoint().x();
  dragged_ = false;
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (dragFrom_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
  const int x = e->position().toPoint().x();
  if (!dragged_ && std::abs(x - dragFrom_) <= 3) return;
  dragged_ = true;
  PanBy(dragFrom_ - x);
  dragFrom_ = x;
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = dragFrom_ >= 0 && !dragged_ && e->button() == Qt::LeftButton;
  dragFrom_ = -1;
  if (!click) return;
  if (const TimelineTick* t = TickAt(e->position().toPoint())) {
    const TimelineTick tick = *t;
    if (onTickClicked) onTickClicked(tick, e->globalPosition().toPoint());
  }
}

void TimelineCanvas::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  if (delta == 0) return;
  ZoomBy(std::pow(1.25, delta / 120.0), e->position().toPoint().x());
}

void TimelineCanvas::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomBy(1.25); return;
    case Qt::Key_Minus: ZoomBy(0.8); return;
    case Qt::Key_Left: PanBy(-PlotWidth() / 8.0); return;
    case Qt::Key_Right: PanBy(PlotWidth() / 8.0); return;
    case Qt::Key_End: FollowNow(); return;
    default: QWidget::keyPressEvent(e);
  }
}
