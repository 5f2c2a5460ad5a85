// The trace view: the most recent MAX_VIEW_LINES lines the server produced.
//
// Lines arrive from any thread through TraceView::Enqueue. They are collected in
// a pending list and drained on the window thread by one posted event, so that
// a flood of lines costs one event per drain instead of one per line. The drain
// applies the same rules as appending the lines one by one would (oldest line
// out at MAX_VIEW_LINES, a held view keeps its selection), so the view shows
// exactly what it would have shown. The pending list keeps at most
// MAX_VIEW_LINES texts: older ones could never be shown anyway.
#ifndef VRN_UI_TRACE_VIEW_H
#define VRN_UI_TRACE_VIEW_H

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

constexpr int MAX_VIEW_LINES = 300;
constexpr int VIEW_LINE_CHARS = 255;
constexpr int TRACE_VIEW_ID = 600;

// The text of `line` (UTF-8) as the view shows it: at most VIEW_LINE_CHARS characters.
QString ViewText(const std::string& line);

// The lines of the view; the widget's model.
class TraceViewModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends `lines` (already cut), of which `dropped` older ones came before
  // and were never stored. Returns how many lines were removed from the front.
  int Append(std::deque<QString>& lines, std::size_t dropped);
  void Clear();
  const QString& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }

 private:
  std::deque<QString> lines_;
};

class TraceView : public QListView {
 public:
  explicit TraceView(QWidget* parent);

  // Any thread: queues one line for the view.
  void Enqueue(const std::string& line);
  // Window thread: takes the pending lines into the view now.
  void Drain();

  int LineCount() const { return model_.rowCount(); }
  QString LineText(int row) const { return model_.Line(row); }
  // The selected row, -1 when the view is following.
  int SelectedRow() const;
  void SelectRow(int row);
  // Command 11300: a selected line is deselected and the view follows again.
  void Follow();
  // Command 11204.
  void ClearView();

 protected:
  bool event(QEvent* e) override;

 private:
  TraceViewModel model_;
  std::mutex pendingMutex_;
  std::deque<std::string> pending_;  // raw lines; cut and converted when drained
  std::size_t pendingDropped_ = 0;
  bool drainPosted_ = false;
};

#endif  // VRN_UI_TRACE_VIEW_H
