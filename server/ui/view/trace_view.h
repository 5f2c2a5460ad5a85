// The trace view: the lines that the server keeps (line_history.h), as many
// as "VIEW LINES" says, newest at the bottom.
//
// Following and held. The view follows exactly when no line is selected:
// then every drain shows the newest line. A selected line (a click, a key, a
// find hit) holds the view: new lines are added below without scrolling and
// the line stays selected. Every way back ends with no line selected and the
// newest line in sight: Follow (Space, Esc in the view), closing the find bar
// (Esc there too), setting, changing or clearing the filter, and Clear view.
// Nothing else clears a selection, and nothing else makes one.
//
// Where the lines come from. The view reads the history it was made over;
// whoever feeds that history calls Notify after each batch (any thread),
// which wakes the window thread once. The window thread drains at most once
// per VIEW_TICK_MS: the first line after a quiet spell is shown at once, a
// flood in blocks. A drain first lets go of the rows whose lines left the
// history (oldest first; when the selected line goes, the line that is now
// first is selected, so that the view stays held), then judges the lines
// that came, in order, and appends those it shows.
//
// What is shown: the monitored lines (LineRecord::monitored), and of those,
// while a filter (include and exclude patterns, matched against the whole
// line) is set, the ones that pass it. A source-change mark is shown under a
// filter only when the line of the same request is shown: a mark whose line
// is not monitored or does not pass is hidden too. Lines hidden since the
// filter was set are counted, and so are lines that left the history before
// the view judged them. Without a filter every mark is shown.
//
// Find and the filter work on every kept line; find matches a line as the
// view shows it (cut to VIEW_LINE_CHARS characters). Highlight rules colour
// the rows whose whole line matches.
//
// The widget is a list of its own (rows of one height, painted only where in
// sight), so that a drain costs what the lines that came and went cost,
// however many are kept. Memory: a row is the seq of its line (8 bytes)
// (view_rows.h); the lines themselves are the history's.
#ifndef VRN_UI_TRACE_VIEW_H
#define VRN_UI_TRACE_VIEW_H

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_history.h"
#include "view_rows.h"
#include "view_rules.h"

constexpr int TRACE_VIEW_ID = 600;
// The shortest time between two drains.
constexpr int VIEW_TICK_MS = 50;

class TraceView : public QAbstractScrollArea {
 public:
  // A view over `history`, which must outlive it; nullptr: a history of its
  // own (tests and benchmarks, fed by Enqueue), keeping VIEW_LINES_DEFAULT.
  explicit TraceView(QWidget* parent, LineHistory* history = nullptr);

  LineHistory& History() { return *history_; }
  // Any thread: lines came to the history; the window drains soon.
  void Notify();
  // Window thread: takes what the history has now into the view.
  void Drain();
  // A trace line as the server would hand it on (tests and benchmarks, one
  // thread at a time): into the view's own history, or through the server's
  // trace output when the view is over another history.
  void Enqueue(std::string line);

  int LineCount() const { return rows_.Count(); }
  QString LineText(int row) const { return rows_.Text(row); }
  // The highlight rule of `row`, -1 for none.
  int LineRule(int row) const { return rows_.Rule(row); }
  uint64_t LineSeq(int row) const { return rows_.SeqAt(row); }
  // The row of the line `seq`, -1 when the view does not show it.
  int RowOfSeq(uint64_t seq) const { return rows_.RowOf(seq); }
  // The selected row, -1 when the view is following.
  int SelectedRow() const;
  // Selects `row` (the view is held) and scrolls it into sight; a row out of
  // range: no selection (the view follows).
  void SelectRow(int row);
  // Command 11300: no line is selected and the newest is in sight.
  void Follow();
  // Command 11204: every line kept so far goes from the view (the history
  // keeps them for its other readers); the view follows.
  void ClearView();
  // The newest seq that Clear view took away (0: none): older lines are no
  // longer the view's, nor the timeline's.
  uint64_t ClearedUpTo() const { return cleared_; }
  // Selects the line `seq` and scrolls it into sight (the view is held);
  // false when the view does not show it.
  bool ShowLine(uint64_t seq);

  // The filter in force from now on. The view is built anew from the kept
  // lines and follows; the counts start again at 0.
  void SetFilter(const ViewFilter& filter);
  bool FilterActive() const { return filter_.Active(); }
  // Lines received and lines hidden since the filter was set.
  std::uint64_t FilterReceived() const { return received_; }
  std::uint64_t FilterHidden() const { return hidden_; }
  // Runs after a drain or a change that changed the counts.
  std::function<void()> onFilterCounts;

  // The highlight rules in force from now on, for new and shown rows.
  void SetHighlight(const HighlightRules& rules);

  // How many lines are kept (held to the history's bounds); the lines beyond
  // it go at once. Returns the number in force.
  std::size_t SetKeptLines(std::size_t lines);

  // The row that `pattern` matches next after `from` (before it when not
  // `forward`), wrapping around; from -1 the search starts at the first row
  // (forward) or the last (backward). -1 when no row matches; `*wrapped`
  // says whether the search went past the end or the start.
  int FindRow(const LinePattern& pattern, int from, bool forward, bool* wrapped) const;
  // Selects `row` as the hit of a find and scrolls it into sight (held).
  void ShowFound(int row);
  // Runs when the line of the last find hit, still selected, left the history.
  std::function<void()> onFoundGone;

  // Each row's text as shown, oldest first, until `visit` returns false
  // (saving and printing the view).
  void VisitShownLines(const std::function<bool(const QString& text)>& visit) const;

  // Where `row` is in the viewport; whether all of it is in sight.
  QRect RowRect(int row) const;
  bool RowInSight(int row) const;
  // The row at viewport point y, -1 for none.
  int RowAt(int y) const;
  // The width that every row is given: that of the widest line so far.
  int RowWidth() const { return rowWidth_; }
  int RowHeight() const;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Judges the record for the view; the seqs shown go to `shown`. `count`:
  // the filter's counts take it in.
  void Judge(const LineRecord& r, bool count, std::vector<uint64_t>* shown);
  void Rebuild();
  void Unselect();
  void ShowNewest();
  void ScrollToRow(int row);
  void UpdateScrollBars();
  int RowsInSight() const;
  void Widen(std::string_view line);
  void ResetWidth();

  std::unique_ptr<LineHistory> ownHistory_;
  LineHistory* history_;
  ViewRows rows_;
  uint64_t selected_ = 0;  // the seq of the selected line, 0 none
  std::atomic<bool> woken_{false};
  std::atomic<uint64_t> enqueued_{0};  // Enqueue's seqs, own history only
  uint64_t seen_ = 0;     // the newest seq judged
  uint64_t cleared_ = 0;  // lines up to this seq were cleared from the view
  struct PendingMark {
    uint64_t seq = 0;  // 0: none
    uint64_t request = 0;
  } mark_;
  uint64_t foundSeq_ = 0;  // the line of the last find hit
  ViewFilter filter_;
  HighlightRules rules_;
  std::uint64_t received_ = 0;
  std::uint64_t hidden_ = 0;
  QElapsedTimer sinceDrain_;
  QTimer tick_;
  // The rows share one size; its width is that of the longest row measured
  // (only a row with more characters than any before it is measured).
  std::size_t longest_ = 0;
  int rowWidth_ = 0;
};

#endif  // VRN_UI_TRACE_VIEW_H
