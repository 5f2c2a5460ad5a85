// Kept lines made by hand, as the trace output hands them on: a fixture
// for the view's and the timeline's tests.
#ifndef VRN_TESTS_HISTORY_RECORDS_H
#define VRN_TESTS_HISTORY_RECORDS_H

#include <cstdint>
#include <string>

#include "line_history.h"

struct HistoryRecords {
  LineHistory& history;
  uint64_t seq = 0;
  uint64_t request = 0;

  struct Line {
    Line(std::string b, LineKind k = LineKind::Trace) : bytes(std::move(b)), kind(k) {}
    std::string bytes;
    LineKind kind = LineKind::Trace;
    bool monitored = true;
    uint32_t pid = 0;
    uint32_t tid = 0;
    std::string name;  // "" for a sender that is not registered
    std::string text;  // the message; the bytes when empty
    uint8_t flags = 0;
    int64_t timeNs = 0;
    bool sameRequest = false;  // the request of the line before (a mark and its line)
  };

  // Appends `line` with the next seq; returns the seq.
  uint64_t Add(const Line& line) {
    if (!line.sameRequest) ++request;
    const std::string& text = line.text.empty() ? line.bytes : line.text;
    const LineRecord r{line.bytes.data(), static_cast<uint32_t>(line.bytes.size()),
                       text.data(),       static_cast<uint32_t>(text.size()),
                       line.name.data(),  static_cast<uint32_t>(line.name.size()),
                       line.pid,          line.tid,
                       line.kind,         line.flags,
                       line.monitored,    line.timeNs,
                       VrnDateTime{},     ++seq,
                       request};
    const LineConsumer consumer = HistoryConsumer(history);
    consumer.take(consumer.context, &r, 1);
    return seq;
  }
  // A trace line and, before it, its source-change mark.
  uint64_t AddMarked(const std::string& bytes, bool monitored = true) {
    Add(Line("Process 1 Thread 1", LineKind::Mark));
    Line l(bytes);
    l.monitored = monitored;
    l.sameRequest = true;
    return Add(l);
  }
};

#endif  // VRN_TESTS_HISTORY_RECORDS_H
