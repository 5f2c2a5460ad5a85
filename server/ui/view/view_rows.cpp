#include "view_rows.h"

#include <algorithm>

namespace {

// More than any window shows; past it the texts are read again.
constexpr int PAINTED_KEPT = 4096;

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string_view ViewCut(std::string_view line) {
  // No more characters than bytes: most lines need no counting.
  if (line.size() <= static_cast<std::size_t>(VIEW_LINE_CHARS)) return line;
  int chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (StartsCharacter(line[i]) && ++chars > VIEW_LINE_CHARS) return line.substr(0, i);
  }
  return line;
}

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

QString ViewText(std::string_view line) {
  const std::string_view cut = ViewCut(line);
  // Bytes that are not UTF-8 become one character each: cut again.
  return ViewText(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())));
}

int ViewRows::RowOf(uint64_t seq) const {
  const auto it = std::lower_bound(seqs_.begin(), seqs_.end(), seq);
  return it != seqs_.end() && *it == seq ? static_cast<int>(it - seqs_.begin()) : -1;
}

int ViewRows::RemoveBefore(uint64_t first) {
  const auto end = std::lower_bound(seqs_.begin(), seqs_.end(), first);
  const int n = static_cast<int>(end - seqs_.begin());
  seqs_.erase(seqs_.begin(), end);
  return n;
}

void ViewRows::Append(const std::vector<uint64_t>& seqs) {
  seqs_.insert(seqs_.end(), seqs.begin(), seqs.end());
}

void ViewRows::Reset(std::vector<uint64_t> seqs) {
  seqs_.assign(seqs.begin(), seqs.end());
  painted_.clear();
}

const ViewRows::Painted* ViewRows::Fetch(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  const uint64_t seq = SeqAt(row);
  auto it = painted_.constFind(seq);
  if (it != painted_.constEnd()) return &it.value();
  Painted p{QString(), -1};
  const bool kept = VisitHistoryLine(history_, seq, [&](const LineRecord& r) {
    const std::string_view line(r.bytes, r.length);
    p.text = ViewText(line);
    p.rule = rules_.Empty() ? -1 : rules_.RuleFor(line);
  });
  if (!kept) return nullptr;
  if (painted_.size() >= PAINTED_KEPT) painted_.clear();
  return &painted_.insert(seq, std::move(p)).value();
}

QString ViewRows::Text(int row) const {
  const Painted* p = Fetch(row);
  return p ? p->text : QString();
}

int ViewRows::Rule(int row) const {
  const Painted* p = Fetch(row);
  return p ? p->rule : -1;
}

void ViewRows::SetRules(const HighlightRules& rules) {
  rules_ = rules;
  painted_.clear();
}

void ViewRows::Visit(int from, bool forward,
                     const std::function<bool(int row, const LineRecord&)>& visit) const {
  const int n = Count();
  if (from < 0 || from >= n) return;
  // The rows are a subset of the kept lines in the same order: walk both.
  int k = from;
  VisitHistory(history_, SeqAt(k), forward, [&](const LineRecord& r) {
    if (forward) {
      while (k < n && SeqAt(k) < r.seq) ++k;
      if (k >= n) return false;
      if (SeqAt(k) != r.seq) return true;
      const bool go = visit(k, r);
      return go && ++k < n;
    }
    while (k >= 0 && SeqAt(k) > r.seq) --k;
    if (k < 0) return false;
    if (SeqAt(k) != r.seq) return true;
    const bool go = visit(k, r);
    return go && --k >= 0;
  });
}
