// The timeline's x axis: time runs left to right at a scale (nanoseconds per
// pixel) through each span of activity (timeline_model.h), and every gap
// between two spans takes the same few pixels whatever its length, so that a
// quiet minute does not push the lines before it out of sight. Positions are
// pixels from the start of the first kept span. Pure arithmetic.
#ifndef VRN_UI_TIMELINE_AXIS_H
#define VRN_UI_TIMELINE_AXIS_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "timeline_model.h"

struct TimelineAxis {
  const std::deque<TimelineSpan>* spans;
  double nsPerPx;
  int gapPx;

  // Where `ns` is; before the first span and after the last the scale goes on.
  double X(int64_t ns) const;
  // The same, quicker for times in order: `cursor` remembers the span of the
  // last time asked for (start it at Cursor{}).
  struct Cursor {
    size_t span = SIZE_MAX;
    double x0 = 0;
  };
  double X(int64_t ns, Cursor* cursor) const;
  // The time at `x` (inside a gap: in proportion across it).
  int64_t Ns(double x) const;
  // Where the last span ends.
  double Width() const;
  // Where span `i` begins.
  double SpanX(size_t i) const;
};

#endif  // VRN_UI_TIMELINE_AXIS_H
