#include "trace_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>

#include <algorithm>

namespace {

const QEvent::Type DRAIN_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

QString ViewText(const std::string& line) {
  QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  // Count characters, not UTF-16 units, and never split a surrogate pair.
  qsizetype units = 0;
  int chars = 0;
  while (units < text.size() && chars < VIEW_LINE_CHARS) {
    units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    ++chars;
  }
  text.truncate(units);
  return text;
}

int TraceViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TraceViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return lines_[static_cast<std::size_t>(index.row())];
  return {};
}

int TraceViewModel::Append(std::deque<QString>& lines, std::size_t dropped) {
  const std::size_t total = lines_.size() + dropped + lines.size();
  const std::size_t excess = total > MAX_VIEW_LINES ? total - MAX_VIEW_LINES : 0;
  // Lines removed from what the view holds now; the rest of the excess are
  // the dropped and the oldest new lines, which never reach the view.
  const std::size_t fromView = std::min(excess, lines_.size());
  if (fromView > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(fromView) - 1);
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(fromView));
    endRemoveRows();
  }
  std::size_t skipNew = excess - fromView;
  skipNew = skipNew > dropped ? skipNew - dropped : 0;
  if (skipNew < lines.size()) {
    const int first = static_cast<int>(lines_.size());
    const int last = first + static_cast<int>(lines.size() - skipNew) - 1;
    beginInsertRows(QModelIndex(), first, last);
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(skipNew); it != lines.end(); ++it)
      lines_.push_back(std::move(*it));
    endInsertRows();
  }
  return static_cast<int>(excess);
}

void TraceViewModel::Clear() {
  beginResetModel();
  lines_.clear();
  endResetModel();
}

TraceView::TraceView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("traceView"));
  setModel(&model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
}

void TraceView::Enqueue(const std::string& line) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(line);
    if (pending_.size() > MAX_VIEW_LINES) {
      pending_.pop_front();
      ++pendingDropped_;
    }
    if (!drainPosted_) drainPosted_ = post = true;
  }
  if (post) QCoreApplication::postEvent(this, new QEvent(DRAIN_EVENT));
}

bool TraceView::event(QEvent* e) {
  if (e->type() == DRAIN_EVENT) {
    Drain();
    return true;
  }
  return QListView::event(e);
}

void TraceView::Drain() {
  std::deque<std::string> raw;
  std::size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    raw.swap(pending_);
    dropped = pendingDropped_;
    pendingDropped_ = 0;
    drainPosted_ = false;
  }
  if (raw.empty()) return;
  std::deque<QString> lines;
  for (const std::string& line : raw) lines.push_back(ViewText(line));
  const int selected = SelectedRow();
  const int removed = model_.Append(lines, dropped);
  if (selected >= 0) {
    // Held: the selected line moves up with the removals; once it would be
    // removed itself, the line that is now first is selected instead.
    SelectRow(std::max(selected - removed, 0));
  } else {
    scrollTo(model_.index(model_.rowCount() - 1, 0), QAbstractItemView::PositionAtBottom);
  }
}

int TraceView::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TraceView::SelectRow(int row) {
  // A row out of range clears the selection, which sets the view following.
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
}
