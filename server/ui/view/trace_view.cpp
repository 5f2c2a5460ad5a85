#include "trace_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

const QEvent::Type DRAIN_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

// Every row gets the one size of the view's rows, so that the list lays out
// and paints without measuring each line.
class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(TraceView* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (height_ < 0 || option.font != font_) {
      // The height of a row of one character in this font, with the style's margins.
      font_ = option.font;
      QStyleOptionViewItem sample(option);
      sample.text = QStringLiteral("Xg");
      sample.features |= QStyleOptionViewItem::HasDisplay;
      const QSize size = QStyledItemDelegate::sizeHint(sample, index);
      height_ = size.height();
      margin_ = size.width() - option.fontMetrics.horizontalAdvance(sample.text);
    }
    return QSize(view_->RowWidth() + margin_, height_);
  }

 private:
  TraceView* view_;
  mutable QFont font_;
  mutable int height_ = -1;
  mutable int margin_ = 0;
};

QVariant Colour(const QColor& c) { return c.isValid() ? QVariant(c) : QVariant(); }

}  // namespace

QString ViewText(const QString& line) {
  // Count characters, not UTF-16 units, and never split a surrogate pair.
  qsizetype units = 0;
  int chars = 0;
  while (units < line.size() && chars < VIEW_LINE_CHARS) {
    units += (line.at(units).isHighSurrogate() && units + 1 < line.size()) ? 2 : 1;
    ++chars;
  }
  return units < line.size() ? line.left(units) : line;
}

QString ViewText(const std::string& line) {
  return ViewText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

int TraceViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TraceViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ViewRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return row.text;
    case Qt::BackgroundRole: return row.rule >= 0 ? Colour(colours_[row.rule]) : QVariant();
    case Qt::ForegroundRole:
      return row.rule >= 0 ? Colour(TextColourOn(colours_[row.rule])) : QVariant();
    default: return {};
  }
}

int TraceViewModel::Append(std::vector<ViewRow>& rows, std::size_t dropped) {
  const std::size_t total = rows_.size() + dropped + rows.size();
  const std::size_t excess = total > MAX_VIEW_LINES ? total - MAX_VIEW_LINES : 0;
  // Rows removed from what the view holds now; the rest of the excess are
  // the dropped and the oldest new rows, which never reach the view.
  const std::size_t fromView = std::min(excess, rows_.size());
  if (fromView > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(fromView) - 1);
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(fromView));
    endRemoveRows();
  }
  std::size_t skipNew = excess - fromView;
  skipNew = skipNew > dropped ? skipNew - dropped : 0;
  if (skipNew < rows.size()) {
    const int first = static_cast<int>(rows_.size());
    const int last = first + static_cast<int>(rows.size() - skipNew) - 1;
    beginInsertRows(QModelIndex(), first, last);
    for (auto it = rows.begin() + static_cast<std::ptrdiff_t>(skipNew); it != rows.end(); ++it)
      rows_.push_back(std::move(*it));
    endInsertRows();
  }
  return static_cast<int>(excess);
}

void TraceViewModel::Reset(std::vector<ViewRow>& rows) {
  beginResetModel();
  rows_.clear();
  const std::size_t skip = rows.size() > MAX_VIEW_LINES ? rows.size() - MAX_VIEW_LINES : 0;
  for (auto it = rows.begin() + static_cast<std::ptrdiff_t>(skip); it != rows.end(); ++it)
    rows_.push_back(std::move(*it));
  endResetModel();
}

void TraceViewModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TraceViewModel::Recolour(const HighlightRules& rules) {
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) colours_[i] = rules.colour[i];
  const bool none = rules.Empty();
  for (ViewRow& row : rows_)
    row.rule = none ? -1
                    : rules.RuleFor(QString::fromUtf8(row.line.data(),
                                                      static_cast<qsizetype>(row.line.size())));
  if (!rows_.empty())
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}

TraceView::TraceView(QWidget* parent)
    : QListView(parent), feed_(MAX_VIEW_LINES, [this] {
        QCoreApplication::postEvent(this, new QEvent(DRAIN_EVENT));
      }) {
  setObjectName(QStringLiteral("traceView"));
  setModel(&model_);
  setItemDelegate(new RowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  tick_.setSingleShot(true);
  connect(&tick_, &QTimer::timeout, this, [this] { Drain(); });
}

void TraceView::Enqueue(std::string line) { feed_.Push(std::move(line)); }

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
  return QListView::event(e);
}

void TraceView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    Follow();
    return;
  }
  QListView::keyPressEvent(e);
}

void TraceView::changeEvent(QEvent* e) {
  QListView::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    longest_ = 0;
    rowWidth_ = 0;
    Measure(0);
    scheduleDelayedItemsLayout();
  }
}

ViewRow TraceView::MakeRow(std::string line, const QString& whole) const {
  ViewRow row;
  row.text = ViewText(whole);
  row.rule = rules_.Empty() ? -1 : rules_.RuleFor(whole);
  row.line = std::move(line);
  return row;
}

void TraceView::Measure(int firstRow) {
  const QFontMetrics metrics(font());
  for (int i = firstRow; i < model_.rowCount(); ++i) {
    const QString& text = model_.Row(i).text;
    if (text.size() <= longest_) continue;
    longest_ = text.size();
    rowWidth_ = std::max(rowWidth_, metrics.horizontalAdvance(text));
  }
}

void TraceView::Drain() {
  tick_.stop();
  sinceDrain_.start();
  ViewFeed::Batch batch = feed_.Take();
  if (batch.lines.empty() && batch.dropped == 0) return;
  const std::size_t count = batch.lines.size();
  // The newest lines received are kept for a change of the filter.
  const std::size_t keepFrom = count > MAX_VIEW_LINES ? count - MAX_VIEW_LINES : 0;
  std::vector<ViewRow> rows;
  std::size_t dropped = batch.dropped;
  if (!filter_.Active()) {
    // Only the newest MAX_VIEW_LINES can reach the view.
    dropped += keepFrom;
    rows.reserve(count - keepFrom);
    for (std::size_t i = keepFrom; i < count; ++i) {
      const std::string& line = batch.lines[i];
      rows.push_back(MakeRow(line, QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))));
    }
  } else {
    // Every line is judged (the counts must add up); the newest
    // MAX_VIEW_LINES that pass become rows. Lines the feed dropped were
    // never shown: they count as hidden.
    received_ += count + batch.dropped;
    hidden_ += batch.dropped;
    std::vector<std::size_t> passed;
    std::vector<QString> whole;
    for (std::size_t i = count; i-- > 0;) {
      const std::string& line = batch.lines[i];
      QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
      if (!filter_.Passes(text)) {
        ++hidden_;
      } else if (passed.size() < MAX_VIEW_LINES) {
        passed.push_back(i);
        whole.push_back(std::move(text));
      }
    }
    dropped = 0;  // older passing lines are pushed out by the newer ones
    rows.reserve(passed.size());
    for (std::size_t k = passed.size(); k-- > 0;) rows.push_back(MakeRow(batch.lines[passed[k]], whole[k]));
  }
  for (std::size_t i = keepFrom; i < count; ++i) kept_.push_back(std::move(batch.lines[i]));
  while (kept_.size() > MAX_VIEW_LINES) kept_.pop_front();

  const int selected = SelectedRow();
  const int before = model_.rowCount();
  const int removed = model_.Append(rows, dropped);
  Measure(std::max(0, before - removed));
  if (selected >= 0) {
    // Held: the selected line moves up with the removals; once it would be
    // removed itself, the line that is now first is selected instead.
    SelectRow(std::max(selected - removed, 0));
  } else if (model_.rowCount() > 0) {
    scrollTo(model_.index(model_.rowCount() - 1, 0), QAbstractItemView::PositionAtBottom);
  }
  if (filter_.Active() && onFilterCounts) onFilterCounts();
}

int TraceView::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TraceView::SelectRow(int row) {
  if (row < 0 || row >= model_.rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = model_.index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TraceView::Follow() {
  if (SelectedRow() < 0) return;
  selectionModel()->clearSelection();
  if (model_.rowCount() > 0)
    scrollTo(model_.index(model_.rowCount() - 1, 0), QAbstractItemView::PositionAtBottom);
}

void TraceView::ClearView() {
  Drain();
  model_.Clear();
  kept_.clear();
  longest_ = 0;
  rowWidth_ = 0;
}

void TraceView::Rebuild() {
  std::vector<ViewRow> rows;
  for (const std::string& line : kept_) {
    const QString whole = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (!filter_.Active() || filter_.Passes(whole)) rows.push_back(MakeRow(line, whole));
  }
  model_.Reset(rows);
  longest_ = 0;
  rowWidth_ = 0;
  Measure(0);
  if (model_.rowCount() > 0)
    scrollTo(model_.index(model_.rowCount() - 1, 0), QAbstractItemView::PositionAtBottom);
}

void TraceView::SetFilter(const ViewFilter& filter) {
  // The feed keeps every line from here on, before the drain, so that no line
  // that comes while the filter changes is dropped unjudged.
  if (filter.Active()) feed_.KeepAll(true);
  Drain();  // what arrived so far is judged by the old filter and kept
  filter_ = filter;
  feed_.KeepAll(filter_.Active());
  received_ = 0;
  hidden_ = 0;
  Rebuild();
  if (onFilterCounts) onFilterCounts();
}

void TraceView::SetHighlight(const HighlightRules& rules) {
  Drain();
  rules_ = rules;
  model_.Recolour(rules_);
}

int TraceView::FindRow(const LinePattern& pattern, int from, bool forward, bool* wrapped) const {
  const int n = model_.rowCount();
  if (wrapped) *wrapped = false;
  if (n == 0 || !pattern.InUse()) return -1;
  const int start = from >= 0 && from < n ? from : (forward ? -1 : n);
  for (int i = 1; i <= n; ++i) {
    const int r = forward ? start + i : start - i;
    const int row = (r % n + n) % n;
    if (pattern.Matches(model_.Row(row).text)) {
      if (wrapped) *wrapped = r != row;
      return row;
    }
  }
  return -1;
}

void TraceView::ShowFound(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  SelectRow(row);
  scrollTo(model_.index(row, 0), QAbstractItemView::EnsureVisible);
}
