// The kept history: its line and byte bounds, its reads by count and after a
// seq, and a reader beside the writer that feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "line_history.h"

namespace {

// Records as the trace output hands them on: seq from 1, their texts
// telling their seq, in batches of `batch`.
struct Feeder {
  LineHistory& history;
  uint64_t seq = 0;

  void Feed(size_t count, size_t textBytes = 0, size_t batch = 64) {
    const LineConsumer consumer = HistoryConsumer(history);
    std::vector<std::string> texts;
    std::vector<LineRecord> records;
    while (count > 0) {
      const size_t n = std::min(count, batch);
      texts.clear();
      records.clear();
      for (size_t i = 0; i < n; ++i) texts.push_back(Bytes(seq + 1 + i, textBytes));
      for (size_t i = 0; i < n; ++i) {
        ++seq;
        const std::string& t = texts[i];
        records.push_back(LineRecord{t.data(), static_cast<uint32_t>(t.size()), t.data() + 5,
                                     static_cast<uint32_t>(t.size() - 5), "name", 4,
                                     static_cast<uint32_t>(seq), 7, LineKind::Registry, LINE_ECHO,
                                     seq % 2 == 0, static_cast<int64_t>(seq) * 1000,
                                     VrnDateTime{1, 2, 3, 4, 5, 6, 2024, -60, 1, 0}, seq, seq / 2});
      }
      consumer.take(consumer.context, records.data(), records.size());
      count -= n;
    }
  }

  // "line N" padded with dots to `bytes` when that is longer.
  static std::string Bytes(uint64_t seq, size_t bytes) {
    std::string text = "line " + std::to_string(seq);
    if (text.size() < bytes) text.append(bytes - text.size(), '.');
    return text;
  }
};

std::vector<uint64_t> Seqs(const std::vector<KeptLine>& lines) {
  std::vector<uint64_t> seqs;
  for (const KeptLine& l : lines) seqs.push_back(l.seq);
  return seqs;
}

std::vector<uint64_t> Range(uint64_t first, uint64_t last) {
  std::vector<uint64_t> seqs;
  for (uint64_t s = first; s <= last; ++s) seqs.push_back(s);
  return seqs;
}

TEST(LineHistory, KeepsTheNewestLinesUpToTheLineBoundSetAtRunTime) {
  LineHistory history;
  EXPECT_EQ(SetHistoryLines(history, 10), LINE_HISTORY_MIN_LINES);
  EXPECT_EQ(SetHistoryLines(history, 5000000), LINE_HISTORY_MAX_LINES);
  ASSERT_EQ(SetHistoryLines(history, 500), 500u);
  Feeder feed{history};
  feed.Feed(1234);
  HistorySize now = HistoryNow(history);
  EXPECT_EQ(now.lines, 500u);
  EXPECT_EQ(now.firstSeq, 735u);
  EXPECT_EQ(now.lastSeq, 1234u);

  // A lower bound drops the oldest at once; a higher one keeps what is there.
  SetHistoryLines(history, 300);
  now = HistoryNow(history);
  EXPECT_EQ(now.lines, 300u);
  EXPECT_EQ(now.firstSeq, 935u);
  SetHistoryLines(history, 1000);
  feed.Feed(100);
  EXPECT_EQ(HistoryNow(history).lines, 400u);
  EXPECT_EQ(Seqs(HistoryLast(history, 3)), Range(1332, 1334));
}

TEST(LineHistory, KeepsTheNewestLinesWithinTheByteBound) {
  // Each record: 100 bytes of line, 95 of text, 4 of name.
  const size_t perLine = 100 + 95 + 4;
  LineHistory history(10 * perLine + perLine / 2);
  Feeder feed{history};
  feed.Feed(25, 100);
  HistorySize now = HistoryNow(history);
  EXPECT_EQ(now.lines, 10u);
  EXPECT_EQ(now.bytes, 10 * perLine);
  EXPECT_EQ(now.firstSeq, 16u);
  // A line of about four lines' bytes (398 + 393 + 4) pushes four of them
  // out; one longer than the whole bound is never kept and takes nothing out.
  feed.Feed(1, 398);
  now = HistoryNow(history);
  EXPECT_EQ(now.lines, 7u);
  EXPECT_EQ(now.bytes, 6 * perLine + 795);
  EXPECT_EQ(now.firstSeq, 20u);
  EXPECT_EQ(now.lastSeq, 26u);
  feed.Feed(1, 20 * perLine);
  EXPECT_EQ(HistoryNow(history).lastSeq, 26u);
  EXPECT_EQ(HistoryNow(history).lines, 7u);
}

TEST(LineHistory, ReadsTheLastLinesOrThoseAfterASeq) {
  LineHistory history;
  SetHistoryLines(history, 300);
  EXPECT_TRUE(HistoryLast(history, 10).empty());
  EXPECT_TRUE(HistoryAfter(history, 0).empty());
  Feeder feed{history};
  feed.Feed(2000, 0, 256);  // more than one reader's slice stays kept

  struct Case {
    const char* what;
    std::vector<KeptLine> got;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {"last 5", HistoryLast(history, 5), Range(1996, 2000)},
      {"last more than kept", HistoryLast(history, 100000), Range(1701, 2000)},
      {"last none", HistoryLast(history, 0), {}},
      {"after a kept seq", HistoryAfter(history, 1990), Range(1991, 2000)},
      {"after a seq gone already", HistoryAfter(history, 12), Range(1701, 2000)},
      {"after the newest", HistoryAfter(history, 2000), {}},
      {"after, at most 3", HistoryAfter(history, 1800, 3), Range(1801, 1803)},
  };
  for (const Case& c : cases) EXPECT_EQ(Seqs(c.got), c.seqs) << c.what;

  // Every field comes back as it was handed on.
  const KeptLine line = HistoryLast(history, 1).at(0);
  EXPECT_EQ(line.bytes, "line 2000");
  EXPECT_EQ(line.text, "2000");
  EXPECT_EQ(line.name, "name");
  EXPECT_EQ(line.pid, 2000u);
  EXPECT_EQ(line.tid, 7u);
  EXPECT_EQ(line.kind, LineKind::Registry);
  EXPECT_EQ(line.flags, LINE_ECHO);
  EXPECT_TRUE(line.monitored);
  EXPECT_EQ(line.timeNs, 2000000);
  EXPECT_EQ(line.stamp.year, 2024);
  EXPECT_EQ(line.stamp.timezone, -60);
  EXPECT_EQ(line.request, 1000u);
}

// A reader that follows the history while the writer fills it and pushes
// the oldest lines out: every copy is whole and in seq order, and the reader
// reaches the writer's last line.
TEST(LineHistory, AReaderFollowsBesideTheWriter) {
  LineHistory history;
  SetHistoryLines(history, 300);
  const uint64_t total = 100000;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    Feeder feed{history};
    feed.Feed(total, 40, 256);
    written.store(true);
  });
  uint64_t last = 0;
  size_t copies = 0;
  bool inOrder = true;
  bool whole = true;
  for (bool done = false; !done;) {
    done = written.load();  // one more read after the writer ended
    for (const KeptLine& l : HistoryAfter(history, last)) {
      inOrder = inOrder && l.seq > last;
      whole = whole && l.bytes == Feeder::Bytes(l.seq, 40) && l.pid == l.seq;
      last = l.seq;
      ++copies;
    }
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(whole);
  EXPECT_EQ(last, total);
  EXPECT_GT(copies, 300u);
}

// Reading in place: forward and backward from a seq, across slices, a seq
// gone already, stopping early, one line by seq.
TEST(LineHistory, VisitsLinesInPlaceBothWays) {
  LineHistory history;
  SetHistoryLines(history, 20000);
  Feeder feed{history};
  feed.Feed(30000, 0, 1024);  // 10001..30000 kept: more than two slices
  const auto visit = [&](uint64_t from, bool forward, size_t stopAfter) {
    std::vector<uint64_t> seqs;
    const size_t n = VisitHistory(history, from, forward, [&](const LineRecord& r) {
      seqs.push_back(r.seq);
      return seqs.size() < stopAfter;
    });
    EXPECT_EQ(n, seqs.size());
    return seqs;
  };
  std::vector<uint64_t> back = Range(10001, 30000);
  std::reverse(back.begin(), back.end());
  struct Case {
    const char* what;
    std::vector<uint64_t> got;
    std::vector<uint64_t> seqs;
  } cases[] = {
      {"forward from the oldest", visit(10001, true, SIZE_MAX), Range(10001, 30000)},
      {"forward from a seq gone", visit(5, true, SIZE_MAX), Range(10001, 30000)},
      {"forward from a kept seq", visit(29998, true, SIZE_MAX), Range(29998, 30000)},
      {"forward past the newest", visit(30001, true, SIZE_MAX), {}},
      {"forward, stopped", visit(20000, true, 3), Range(20000, 20002)},
      {"backward from the newest", visit(30000, false, SIZE_MAX), back},
      {"backward from beyond the newest", visit(99999, false, 2), {30000, 29999}},
      {"backward from a kept seq", visit(10003, false, SIZE_MAX), {10003, 10002, 10001}},
      {"backward from a seq gone", visit(10000, false, SIZE_MAX), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.seqs) << c.what;

  std::string bytes;
  EXPECT_TRUE(VisitHistoryLine(history, 12345, [&](const LineRecord& r) {
    bytes.assign(r.bytes, r.length);
  }));
  EXPECT_EQ(bytes, "line 12345");
  EXPECT_FALSE(VisitHistoryLine(history, 10000, [](const LineRecord&) { ADD_FAILURE(); }));
  EXPECT_FALSE(VisitHistoryLine(history, 30001, [](const LineRecord&) { ADD_FAILURE(); }));
  LineHistory empty;
  EXPECT_EQ(VisitHistory(empty, 1, true, [](const LineRecord&) { return true; }), 0u);
  EXPECT_EQ(VisitHistory(empty, 1, false, [](const LineRecord&) { return true; }), 0u);
}

}  // namespace
