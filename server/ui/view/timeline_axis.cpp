#include "timeline_axis.h"

#include <algorithm>
#include <cmath>

double TimelineAxis::SpanX(size_t i) const {
  const TimelineSpan& first = spans->front();
  const TimelineSpan& s = (*spans)[i];
  return static_cast<double>(s.before - first.before) / nsPerPx +
         static_cast<double>(s.ordinal - first.ordinal) * gapPx;
}

double TimelineAxis::Width() const {
  if (spans->empty()) return 0;
  const TimelineSpan& last = spans->back();
  return SpanX(spans->size() - 1) + static_cast<double>(last.lastNs - last.firstNs) / nsPerPx;
}

double TimelineAxis::X(int64_t ns) const {
  if (spans->empty()) return 0;
  const TimelineSpan& first = spans->front();
  if (ns < first.firstNs) return static_cast<double>(ns - first.firstNs) / nsPerPx;
  // The last span that begins at or before `ns`.
  const auto it = std::upper_bound(spans->begin(), spans->end(), ns,
                                   [](int64_t v, const TimelineSpan& s) { return v < s.firstNs; });
  const size_t i = static_cast<size_t>(it - spans->begin()) - 1;
  const TimelineSpan& s = (*spans)[i];
  const double x0 = SpanX(i);
  if (ns <= s.lastNs || i + 1 == spans->size())
    return x0 + static_cast<double>(ns - s.firstNs) / nsPerPx;
  const TimelineSpan& next = (*spans)[i + 1];
  const double end = x0 + static_cast<double>(s.lastNs - s.firstNs) / nsPerPx;
  return end + gapPx * static_cast<double>(ns - s.lastNs) / static_cast<double>(next.firstNs - s.lastNs);
}

double TimelineAxis::X(int64_t ns, Cursor* cursor) const {
  if (cursor->span < spans->size()) {
    const TimelineSpan& s = (*spans)[cursor->span];
    if (ns >= s.firstNs && ns <= s.lastNs) return cursor->x0 + static_cast<double>(ns - s.firstNs) / nsPerPx;
  }
  const double x = X(ns);
  const auto it = std::upper_bound(spans->begin(), spans->end(), ns,
                                   [](int64_t v, const TimelineSpan& s) { return v < s.firstNs; });
  if (it != spans->begin() && ns <= (it - 1)->lastNs) {
    cursor->span = static_cast<size_t>(it - spans->begin()) - 1;
    cursor->x0 = SpanX(cursor->span);
  }
  return x;
}

int64_t TimelineAxis::Ns(double x) const {
  if (spans->empty()) return 0;
  const TimelineSpan& first = spans->front();
  if (x < 0) return first.firstNs + static_cast<int64_t>(std::llround(x * nsPerPx));
  // The last span that begins at or before `x`.
  size_t lo = 0, hi = spans->size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (SpanX(mid) <= x) lo = mid;
    else hi = mid;
  }
  const TimelineSpan& s = (*spans)[lo];
  const double x0 = SpanX(lo);
  const double end = x0 + static_cast<double>(s.lastNs - s.firstNs) / nsPerPx;
  if (x <= end || lo + 1 == spans->size())
    return s.firstNs + static_cast<int64_t>(std::llround((x - x0) * nsPerPx));
  const TimelineSpan& next = (*spans)[lo + 1];
  return s.lastNs + static_cast<int64_t>(std::llround((x - end) / gapPx *
                                                      static_cast<double>(next.firstNs - s.lastNs)));
}
