#include "trace_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "trace_output.h"

namespace {

const QEvent::Type DRAIN_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

// Room left of a row's text, and above and below it.
constexpr int TEXT_MARGIN = 3;
constexpr int ROW_PADDING = 1;

std::size_t Characters(std::string_view cut) {
  std::size_t n = 0;
  for (char c : cut) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

TraceView::TraceView(QWidget* parent, LineHistory* history)
    : QAbstractScrollArea(parent),
      ownHistory_(history ? nullptr : std::make_unique<LineHistory>()),
      history_(history ? history : ownHistory_.get()),
      rows_(*history_) {
  if (ownHistory_) SetHistoryLines(*ownHistory_, VIEW_LINES_DEFAULT);
  setObjectName(QStringLiteral("traceView"));
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  tick_.setSingleShot(true);
  connect(&tick_, &QTimer::timeout, this, [this] { Drain(); });
  UpdateScrollBars();
}

void TraceView::Notify() {
  // Only the first batch after a drain wakes the window.
  if (!woken_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(DRAIN_EVENT));
}

void TraceView::Enqueue(std::string line) {
  if (!ownHistory_) {
    EmitLine(NewLineOrigin(ServerOutput()),
             LineDraft{LineKind::Trace, line, line, std::string_view(), 0, 0, true, VrnDateTime{}});
    Notify();
    return;
  }
  const uint64_t seq = enqueued_.fetch_add(1) + 1;
  const LineRecord record{line.data(), static_cast<uint32_t>(line.size()),
                          line.data(), static_cast<uint32_t>(line.size()),
                          "", 0, 0, 0, LineKind::Trace, 0, true, RealTimeNs(), VrnDateTime{},
                          seq, seq};
  const LineConsumer consumer = HistoryConsumer(*ownHistory_);
  consumer.take(consumer.context, &record, 1);
  Notify();
}

bool TraceView::event(QEvent* e) {
  if (e->type() == DRAIN_EVENT) {
    // At most one drain per tick: a flood is shown in blocks.
    const qint64 since = sinceDrain_.isValid() ? sinceDrain_.elapsed() : VIEW_TICK_MS;
    if (since >= VIEW_TICK_MS)
      Drain();
    else if (!tick_.isActive())
      tick_.start(static_cast<int>(VIEW_TICK_MS - since));
    return true;
  }
  return QAbstractScrollArea::event(e);
}

void TraceView::Judge(const LineRecord& r, bool count, std::vector<uint64_t>* shown) {
  const std::string_view line(r.bytes, r.length);
  const auto show = [&](uint64_t seq, std::string_view bytes) {
    shown->push_back(seq);
    Widen(bytes);
  };
  const auto hide = [&] {
    if (count) ++hidden_;
  };
  if (!filter_.Active()) {
    if (r.monitored) show(r.seq, line);
    return;
  }
  // A mark waits for the line of its request: it shows only beside it.
  if (r.kind == LineKind::Mark) {
    if (mark_.seq != 0 && count) {  // the mark before it came without its line
      ++received_;
      ++hidden_;
    }
    mark_ = PendingMark{r.seq, r.request};
    return;
  }
  const bool paired = mark_.seq != 0 && mark_.request == r.request;
  const PendingMark mark = mark_;
  if (mark_.seq != 0) {
    if (count) ++received_;
    if (!paired) hide();
    mark_ = PendingMark{};
  }
  if (!r.monitored) {
    if (paired) hide();
    return;
  }
  if (count) ++received_;
  const bool passes = filter_.Passes(line);
  if (paired) {
    if (passes) {
      // The mark's texts are "Process N Thread M": never the widest.
      shown->push_back(mark.seq);
    } else {
      hide();
    }
  }
  if (passes)
    show(r.seq, line);
  else
    hide();
}

void TraceView::Drain() {
  tick_.stop();
  sinceDrain_.start();
  woken_.store(false);
  const HistorySize now = HistoryNow(*history_);
  if (now.lines == 0) return;
  const bool held = selected_ != 0;
  const int top = verticalScrollBar()->value();

  // The lines that left the history leave the view, oldest first.
  const int removed = rows_.RemoveBefore(now.firstSeq);
  bool foundGone = false;
  if (held && selected_ < now.firstSeq) {
    foundGone = selected_ == foundSeq_;
    selected_ = 0;
  }
  bool counted = false;
  uint64_t from = std::max(seen_, cleared_) + 1;
  if (from < now.firstSeq) {
    // They went before the view could judge them: none of them is shown.
    if (filter_.Active()) {
      received_ += now.firstSeq - from;
      hidden_ += now.firstSeq - from;
      counted = true;
    }
    from = now.firstSeq;
  }

  std::vector<uint64_t> shown;
  if (from <= now.lastSeq) {
    VisitHistory(*history_, from, true, [&](const LineRecord& r) {
      if (r.seq > now.lastSeq) return false;  // the next drain takes the rest
      Judge(r, true, &shown);
      seen_ = r.seq;
      return true;
    });
    counted = counted || filter_.Active();
  }
  rows_.Append(shown);

  // A held view stays held: when its line went, the line now first is selected.
  if (held && selected_ == 0 && rows_.Count() > 0) selected_ = rows_.SeqAt(0);
  UpdateScrollBars();
  if (selected_ != 0)
    verticalScrollBar()->setValue(top - removed);
  else if (removed > 0 || !shown.empty())
    ShowNewest();
  if (removed > 0 || !shown.empty() || held) viewport()->update();
  if (foundGone && onFoundGone) onFoundGone();
  if (counted && onFilterCounts) onFilterCounts();
}

int TraceView::SelectedRow() const { return selected_ != 0 ? rows_.RowOf(selected_) : -1; }

void TraceView::SelectRow(int row) {
  if (row < 0 || row >= rows_.Count()) {
    Follow();
    return;
  }
  selected_ = rows_.SeqAt(row);
  ScrollToRow(row);
  viewport()->update();
}

void TraceView::Unselect() {
  selected_ = 0;
  foundSeq_ = 0;
  viewport()->update();
}

void TraceView::Follow() {
  Unselect();
  Drain();
  ShowNewest();
}

bool TraceView::ShowLine(uint64_t seq) {
  const int row = rows_.RowOf(seq);
  if (row < 0) return false;
  SelectRow(row);
  return true;
}

void TraceView::ClearView() {
  Drain();
  cleared_ = seen_;
  mark_ = PendingMark{};
  rows_.Reset({});
  ResetWidth();
  Unselect();
  UpdateScrollBars();
}

void TraceView::Rebuild() {
  mark_ = PendingMark{};
  ResetWidth();
  std::vector<uint64_t> shown;
  VisitHistory(*history_, cleared_ + 1, true, [&](const LineRecord& r) {
    Judge(r, false, &shown);
    seen_ = std::max(seen_, r.seq);
    return true;
  });
  rows_.Reset(std::move(shown));
  Unselect();
  UpdateScrollBars();
  ShowNewest();
}

void TraceView::SetFilter(const ViewFilter& filter) {
  Drain();  // what came so far is judged by the old filter
  filter_ = filter;
  received_ = 0;
  hidden_ = 0;
  Rebuild();
  if (onFilterCounts) onFilterCounts();
}

void TraceView::SetHighlight(const HighlightRules& rules) {
  Drain();
  rules_ = rules;
  rows_.SetRules(rules_);
  viewport()->update();
}

std::size_t TraceView::SetKeptLines(std::size_t lines) {
  const std::size_t kept = SetHistoryLines(*history_, lines);
  Drain();
  return kept;
}

int TraceView::FindRow(const LinePattern& pattern, int from, bool forward, bool* wrapped) const {
  const int n = rows_.Count();
  if (wrapped) *wrapped = false;
  if (n == 0 || !pattern.InUse()) return -1;
  const int start = from >= 0 && from < n ? from : (forward ? -1 : n);
  int found = -1;
  const auto test = [&](int row, const LineRecord& r) {
    if (!pattern.Matches(ViewCut(std::string_view(r.bytes, r.length)))) return true;
    found = row;
    return false;
  };
  // Past the start to the end, then around from the other end up to the
  // start itself.
  if (forward) {
    if (start + 1 < n) rows_.Visit(start + 1, true, test);
    if (found < 0 && start >= 0)
      rows_.Visit(0, true, [&](int row, const LineRecord& r) { return row <= start && test(row, r); });
  } else {
    if (start - 1 >= 0) rows_.Visit(start - 1, false, test);
    if (found < 0 && start < n)
      rows_.Visit(n - 1, false, [&](int row, const LineRecord& r) { return row >= start && test(row, r); });
  }
  if (wrapped && found >= 0) *wrapped = forward ? found <= start : found >= start;
  return found;
}

void TraceView::ShowFound(int row) {
  if (row < 0 || row >= rows_.Count()) return;
  SelectRow(row);
  foundSeq_ = selected_;
}

void TraceView::VisitShownLines(const std::function<bool(const QString& text)>& visit) const {
  // A slice at a time, so that `visit` (a file's write) runs outside the
  // history's lock.
  constexpr int SLICE = 4096;
  std::vector<QString> texts;
  for (int from = 0; from < rows_.Count();) {
    texts.clear();
    int next = rows_.Count();
    rows_.Visit(from, true, [&](int row, const LineRecord& r) {
      texts.push_back(ViewText(std::string_view(r.bytes, r.length)));
      next = row + 1;
      return texts.size() < SLICE;
    });
    for (const QString& t : texts)
      if (!visit(t)) return;
    if (texts.empty()) return;
    from = next;
  }
}

int TraceView::RowHeight() const { return fontMetrics().height() + 2 * ROW_PADDING; }

int TraceView::RowsInSight() const { return std::max(1, viewport()->height() / RowHeight()); }

QRect TraceView::RowRect(int row) const {
  const int y = (row - verticalScrollBar()->value()) * RowHeight();
  return QRect(-horizontalScrollBar()->value(), y, std::max(viewport()->width(), rowWidth_ + 2 * TEXT_MARGIN),
               RowHeight());
}

bool TraceView::RowInSight(int row) const {
  if (row < 0 || row >= rows_.Count()) return false;
  const QRect r = RowRect(row);
  return r.top() >= 0 && r.bottom() < viewport()->height();
}

int TraceView::RowAt(int y) const {
  if (y < 0) return -1;
  const int row = verticalScrollBar()->value() + y / RowHeight();
  return row < rows_.Count() ? row : -1;
}

void TraceView::UpdateScrollBars() {
  const int inSight = RowsInSight();
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, rows_.Count() - inSight));
  v->setPageStep(inSight);
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, rowWidth_ + 2 * TEXT_MARGIN - viewport()->width()));
  h->setPageStep(viewport()->width());
  h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void TraceView::ShowNewest() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void TraceView::ScrollToRow(int row) {
  QScrollBar* v = verticalScrollBar();
  const int inSight = RowsInSight();
  if (row < v->value())
    v->setValue(row);
  else if (row >= v->value() + inSight)
    v->setValue(row - inSight + 1);
}

void TraceView::Widen(std::string_view line) {
  const std::string_view cut = ViewCut(line);
  if (cut.size() <= longest_) return;  // never more characters than bytes
  const std::size_t chars = Characters(cut);
  if (chars <= longest_) return;
  longest_ = chars;
  rowWidth_ = std::max(rowWidth_, fontMetrics().horizontalAdvance(ViewText(cut)));
}

void TraceView::ResetWidth() {
  longest_ = 0;
  rowWidth_ = 0;
}

void TraceView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int first = verticalScrollBar()->value();
  const int last = std::min(rows_.Count() - 1, first + RowsInSight());
  const QPalette& pal = palette();
  for (int row = first; row <= last; ++row) {
    const QRect rect = RowRect(row);
    const bool selected = selected_ != 0 && rows_.SeqAt(row) == selected_;
    const int rule = rows_.Rule(row);
    QColor text = pal.color(QPalette::Text);
    if (selected) {
      p.fillRect(rect, pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
      text = pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    } else if (rule >= 0 && rows_.Colour(rule).isValid()) {
      p.fillRect(rect, rows_.Colour(rule));
      text = TextColourOn(rows_.Colour(rule));
    }
    p.setPen(text);
    p.drawText(rect.adjusted(TEXT_MARGIN, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               rows_.Text(row));
  }
}

void TraceView::scrollContentsBy(int, int) { viewport()->update(); }

void TraceView::resizeEvent(QResizeEvent* e) {
  const bool following = selected_ == 0;
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
  if (following) ShowNewest();
}

void TraceView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() != QEvent::FontChange) return;
  ResetWidth();
  if (rows_.Count() > 0)
    rows_.Visit(0, true, [&](int, const LineRecord& r) {
      Widen(std::string_view(r.bytes, r.length));
      return true;
    });
  UpdateScrollBars();
  if (selected_ == 0) ShowNewest();
  viewport()->update();
}

void TraceView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  const int row = RowAt(e->position().toPoint().y());
  if (row >= 0) SelectRow(row);
}

void TraceView::keyPressEvent(QKeyEvent* e) {
  const int n = rows_.Count();
  const int selected = SelectedRow();
  const int last = n - 1;
  int to = -2;
  switch (e->key()) {
    case Qt::Key_Escape:
      if (e->modifiers() == Qt::NoModifier) {
        Follow();
        return;
      }
      break;
    case Qt::Key_Up: to = selected < 0 ? last : selected - 1; break;
    case Qt::Key_Down: to = selected < 0 ? last : selected + 1; break;
    case Qt::Key_PageUp: to = (selected < 0 ? last : selected) - RowsInSight(); break;
    case Qt::Key_PageDown: to = (selected < 0 ? last : selected) + RowsInSight(); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    default: break;
  }
  if (to == -2 || n == 0) {
    QAbstractScrollArea::keyPressEvent(e);
    return;
  }
  // Moving with the keys selects, as a click does: the view is held.
  SelectRow(std::clamp(to, 0, last));
}
