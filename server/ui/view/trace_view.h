// The trace view: the most recent MAX_VIEW_LINES lines the server produced.
//
// Lines arrive from any thread through TraceView::Enqueue and wait in a feed
// (view_feed.h). The window thread drains the feed at most once per
// VIEW_TICK_MS: the first line after a quiet spell is shown at once, a flood
// is shown in blocks. A drain applies the same rules as appending the lines
// one by one would (oldest line out at MAX_VIEW_LINES, a held view keeps its
// selection), so the view shows exactly what it would have shown. The list
// has rows of one height and paints only the rows in sight.
//
// A filter (include and exclude patterns) is matched against each line as it
// was received, before the VIEW_LINE_CHARS cut; the view then shows only the
// lines that pass, still at most MAX_VIEW_LINES of them, and counts the lines
// it hid since the filter was set. To show the last lines received again when
// the filter changes or goes, the view keeps the MAX_VIEW_LINES newest lines
// received beside the rows it shows. Highlight rules colour the rows whose
// whole line matches; with no rule in use a row has no colour of its own.
//
// Memory: at most MAX_VIEW_LINES received lines and MAX_VIEW_LINES shown rows
// (each its cut text and its whole line), each line at most TRACE_LINE_MAX
// bytes: about 1.5 MB at worst beside the feed (view_feed.h), which between
// two drains holds MAX_VIEW_LINES lines, or up to FEED_FILTER_BYTES while a
// filter is set.
#ifndef VRN_UI_TRACE_VIEW_H
#define VRN_UI_TRACE_VIEW_H

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "view_feed.h"
#include "view_rules.h"

constexpr int MAX_VIEW_LINES = 300;
constexpr int VIEW_LINE_CHARS = 255;
constexpr int TRACE_VIEW_ID = 600;
// The shortest time between two drains of the feed.
constexpr int VIEW_TICK_MS = 50;

// The text of `line` as the view shows it: at most VIEW_LINE_CHARS characters.
QString ViewText(const std::string& line);
QString ViewText(const QString& line);

// One row of the view.
struct ViewRow {
  QString text;      // cut to VIEW_LINE_CHARS
  std::string line;  // as received, for the highlight rules
  int rule = -1;     // the highlight rule that colours it, -1 none
};

// The rows of the view; the widget's model.
class TraceViewModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends `rows`, of which `dropped` older ones came before and were never
  // stored. Returns how many rows were removed from the front.
  int Append(std::vector<ViewRow>& rows, std::size_t dropped);
  // Replaces every row (at most MAX_VIEW_LINES).
  void Reset(std::vector<ViewRow>& rows);
  void Clear();
  // Colours every row anew by `rules`.
  void Recolour(const HighlightRules& rules);

  const ViewRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

 private:
  std::deque<ViewRow> rows_;
  QColor colours_[VIEW_HIGHLIGHT_RULES];
};

class TraceView : public QListView {
 public:
  explicit TraceView(QWidget* parent);

  // Any thread: queues one line for the view.
  void Enqueue(std::string line);
  // Window thread: takes the pending lines into the view now.
  void Drain();

  int LineCount() const { return model_.rowCount(); }
  QString LineText(int row) const { return model_.Row(row).text; }
  // The highlight rule of `row`, -1 for none.
  int LineRule(int row) const { return model_.Row(row).rule; }
  // The selected row, -1 when the view is following.
  int SelectedRow() const;
  void SelectRow(int row);
  // Command 11300 (and Esc): a selected line is deselected and the view follows again.
  void Follow();
  // Command 11204: the shown and the kept lines go.
  void ClearView();

  // The filter in force from now on. The view is rebuilt from the kept lines
  // and follows; the counts start again at 0.
  void SetFilter(const ViewFilter& filter);
  bool FilterActive() const { return filter_.Active(); }
  // Lines received and lines hidden since the filter was set.
  std::uint64_t FilterReceived() const { return received_; }
  std::uint64_t FilterHidden() const { return hidden_; }
  // Runs after a drain or a change that changed the counts.
  std::function<void()> onFilterCounts;

  // The highlight rules in force from now on, for new and shown rows.
  void SetHighlight(const HighlightRules& rules);

  // The row that `pattern` matches next after `from` (before it when not
  // `forward`), wrapping around; from -1 the search starts at the first row
  // (forward) or the last (backward). -1 when no row matches; `*wrapped`
  // says whether the search went past the end or the start.
  int FindRow(const LinePattern& pattern, int from, bool forward, bool* wrapped) const;
  // Selects `row` and scrolls it into sight (the view is held).
  void ShowFound(int row);

  // The width that every row is given: that of the widest line so far.
  int RowWidth() const { return rowWidth_; }

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  ViewRow MakeRow(std::string line, const QString& whole) const;
  void Rebuild();
  void Measure(int firstRow);

  TraceViewModel model_;
  ViewFeed feed_;
  std::deque<std::string> kept_;  // the newest lines received, for a filter change
  ViewFilter filter_;
  HighlightRules rules_;
  std::uint64_t received_ = 0;
  std::uint64_t hidden_ = 0;
  QElapsedTimer sinceDrain_;
  QTimer tick_;
  // The rows share one size; its width is that of the longest row measured
  // (only a row with more characters than any before it is measured).
  qsizetype longest_ = 0;
  int rowWidth_ = 0;
};

#endif  // VRN_UI_TRACE_VIEW_H
