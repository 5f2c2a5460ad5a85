// The rows of the trace view: the seqs of the lines it shows, oldest first,
// over the kept history that holds the lines themselves. A row's text is
// read from the history when it is asked for (painting, saving), cut to
// VIEW_LINE_CHARS characters then, and kept for the rows asked for lately,
// so that a row painted once still shows while its line leaves the history
// before the view lets go of it. Window thread only.
#ifndef VRN_UI_VIEW_ROWS_H
#define VRN_UI_VIEW_ROWS_H

#include <QColor>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "line_history.h"
#include "view_rules.h"

constexpr int VIEW_LINE_CHARS = 255;

// The bytes of the first VIEW_LINE_CHARS characters of the UTF-8 `line`.
std::string_view ViewCut(std::string_view line);
// The text of `line` as the view shows it: at most VIEW_LINE_CHARS characters.
QString ViewText(std::string_view line);
QString ViewText(const QString& line);

class ViewRows {
 public:
  explicit ViewRows(LineHistory& history) : history_(history) {}

  int Count() const { return static_cast<int>(seqs_.size()); }
  uint64_t SeqAt(int row) const { return seqs_[static_cast<std::size_t>(row)]; }
  // The row of the line `seq`, -1 when it is not shown.
  int RowOf(uint64_t seq) const;
  // The rows of every line before seq `first` go; returns how many went.
  int RemoveBefore(uint64_t first);
  // New rows at the end, in seq order after the last.
  void Append(const std::vector<uint64_t>& seqs);
  void Reset(std::vector<uint64_t> seqs);

  // The row's text as shown and its highlight rule (-1 none); "" and -1
  // when its line left the history before it was asked for.
  QString Text(int row) const;
  int Rule(int row) const;
  // The background of rule `rule`, invalid for -1.
  QColor Colour(int rule) const { return rule >= 0 ? rules_.colour[rule] : QColor(); }
  // Every row takes its colour from `rules` from now on.
  void SetRules(const HighlightRules& rules);

  // The rows from `from` on (towards the newer when `forward`), each with its
  // line as the history holds it, until `visit` returns false; rows whose
  // lines left the history are skipped. `visit` runs under the history's
  // lock (line_history.h says what it may do).
  void Visit(int from, bool forward, const std::function<bool(int row, const LineRecord&)>& visit) const;

 private:
  struct Painted {
    QString text;
    int rule;
  };
  const Painted* Fetch(int row) const;

  LineHistory& history_;
  std::deque<uint64_t> seqs_;
  HighlightRules rules_;
  mutable QHash<uint64_t, Painted> painted_;
};

#endif  // VRN_UI_VIEW_ROWS_H
