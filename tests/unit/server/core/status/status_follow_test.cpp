// The feed of the shell's follow and wait, on an output, history and feed of
// the test's own: the seam between the kept lines and the live ones while
// another thread hands lines on, the filters with a count of kept lines, a
// queue that fills up (by lines and by bytes), the request's fields, and
// the time a line record carries.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "line_history.h"
#include "recording_window.h"
#include "status_follow.h"
#include "trace_output.h"
#include "vrn_status_fields.h"

namespace {

// What a subscriber read: each "line" record's seq, kind and fields, and
// each gap's count in place.
struct Read {
  std::string kind;  // "lost" for a gap
  uint64_t seq = 0;  // a gap's count for a gap
  std::vector<std::string> fields;
};

std::vector<Read> Parse(const std::string& text) {
  std::vector<Read> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "every record ends its line";
    if (end == std::string::npos) break;
    std::vector<std::string> f = SplitStatusLine(text.substr(at, end - at));
    at = end + 1;
    for (std::string& field : f) field = UnescapeStatusText(field);
    if (f[0] == "lost") {
      out.push_back({"lost", std::stoull(f[1]), f});
    } else {
      EXPECT_EQ(f[0], "line");
      EXPECT_EQ(f.size(), 9u);
      out.push_back({f[2], std::stoull(f[1]), f});
    }
  }
  return out;
}

struct Sender {
  const char* name;
  uint32_t pid, tid;
};

void Emit(TraceOutput& out, const Sender& s, const std::string& text, LineKind kind = LineKind::Trace) {
  const std::string line = std::string(s.name) + " > " + text;
  EmitLine(NewLineOrigin(out), LineDraft{kind, line, text, s.name, s.pid, s.tid, true, VrnDateTime{}});
}

// An output whose history and feed are consumers in the server's order.
struct FeedFixture : ::testing::Test {
  FeedFixture() {
    AddLineConsumer(output.out, HistoryConsumer(history));
    AddLineConsumer(output.out, FeedConsumer(feed));
  }
  ~FeedFixture() override {
    RemoveLineConsumer(output.out, FeedConsumer(feed));
    RemoveLineConsumer(output.out, HistoryConsumer(history));
  }
  Follower* Start(const FollowRequest& request, std::string* out) {
    return StartFollowing(feed, history, request, out);
  }
  std::string Take(Follower* f) {
    std::string out;
    TakeFollowedLines(f, &out);
    return out;
  }

  TestOutput output;
  LineHistory history;
  LineFeed feed;
};

using Feed = FeedFixture;

// A subscriber that asks for every kept line while another thread hands
// lines on one by one: what it reads, kept lines and live ones and gaps,
// accounts for every line from the first to the last exactly once.
TEST_F(Feed, KeptAndLiveLinesMeetWithoutAGapOrADouble) {
  constexpr int LINES = 40000;
  SetHistoryLines(history, LINES);  // none goes out of the history meanwhile
  const Sender s{"W", 1, 2};
  std::atomic<bool> done{false};
  std::atomic<int> emitted{0};
  std::thread writer([&] {
    for (int i = 0; i < LINES; ++i) {
      Emit(output.out, s, std::to_string(i));
      emitted.store(i + 1);
    }
    done.store(true);
  });
  while (emitted.load() < LINES / 4) std::this_thread::yield();
  FollowRequest all;
  all.kept = -1;
  std::string text;
  Follower* f = Start(all, &text);
  const size_t kept = Parse(text).size();
  while (!done.load()) text += Take(f);
  writer.join();
  text += Take(f);
  StopFollowing(feed, f);

  const std::vector<Read> got = Parse(text);
  ASSERT_GT(kept, 0u);
  uint64_t next = 1;
  for (const Read& r : got) {
    if (r.kind == "lost") {
      next += r.seq;
      continue;
    }
    ASSERT_EQ(r.seq, next) << "after " << next - 1;
    ++next;
  }
  EXPECT_EQ(next - 1, static_cast<uint64_t>(LINES));
}

TEST_F(Feed, FiltersAndTheCountOfKeptLinesGoTogether) {
  const Sender a{"A", 10, 11}, a2{"A", 10, 12}, b{"B", 20, 21};
  for (int i = 0; i < 3; ++i) {
    Emit(output.out, a, "a" + std::to_string(i));
    Emit(output.out, a2, "t" + std::to_string(i));
    Emit(output.out, b, "b" + std::to_string(i));
  }
  auto filter = [](const char* name, uint32_t pid, uint32_t tid) {
    FollowFilter f;
    f.byName = name != nullptr;
    f.name = name ? name : "";
    f.byPid = pid != 0;
    f.pid = pid;
    f.byTid = tid != 0;
    f.tid = tid;
    return f;
  };
  struct Case {
    const char* what;
    FollowFilter filter;
    long kept;
    std::vector<std::string> texts;  // the kept ones, then the live ones
  } const cases[] = {
      {"nothing kept", {}, 0, {"a9", "t9", "b9"}},
      {"the last two of all", {}, 2, {"t2", "b2", "a9", "t9", "b9"}},
      {"the last two of a name", filter("A", 0, 0), 2, {"a2", "t2", "a9", "t9"}},
      {"a pid, all kept", filter(nullptr, 20, 0), -1, {"b0", "b1", "b2", "b9"}},
      {"name, pid and tid", filter("A", 10, 12), 1, {"t2", "t9"}},
      {"a name of no one", filter("a", 0, 0), -1, {}},
      {"more asked than kept", filter(nullptr, 0, 21), 100, {"b0", "b1", "b2", "b9"}},
  };
  std::vector<Follower*> followers;
  std::vector<std::string> texts(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    followers.push_back(Start(FollowRequest{cases[i].filter, cases[i].kept}, &texts[i]));
  Emit(output.out, a, "a9");
  Emit(output.out, a2, "t9");
  Emit(output.out, b, "b9");
  for (size_t i = 0; i < std::size(cases); ++i) {
    texts[i] += Take(followers[i]);
    std::vector<std::string> got;
    for (const Read& r : Parse(texts[i])) got.push_back(r.fields[7]);
    EXPECT_EQ(got, cases[i].texts) << cases[i].what;
    StopFollowing(feed, followers[i]);
  }
  EXPECT_EQ(FollowerCount(feed), 0u);
}

// Lines beyond a queue's bounds are lost and counted where they went: by
// the line count at the end of what was taken, by the byte count before the
// next line that fitted. A subscriber that takes its lines loses none.
TEST_F(Feed, AFullQueueLosesLinesAndSaysHowManyWhereTheyWent) {
  const Sender s{"S", 1, 1};
  std::string ignored;
  Follower* full = Start(FollowRequest{}, &ignored);
  Follower* keeping = Start(FollowRequest{}, &ignored);
  std::string kept;
  for (size_t i = 0; i < FOLLOW_QUEUE_LINES + 7; ++i) {
    Emit(output.out, s, "x");
    if (i % 1000 == 0) kept += Take(keeping);
  }
  kept += Take(keeping);
  std::vector<Read> got = Parse(Take(full));
  ASSERT_EQ(got.size(), FOLLOW_QUEUE_LINES + 1);
  EXPECT_EQ(got.back().kind, "lost");
  EXPECT_EQ(got.back().seq, 7u);
  EXPECT_EQ(Parse(kept).size(), FOLLOW_QUEUE_LINES + 7) << "the other subscriber lost nothing";

  // Long lines fill the bytes first: the one that does not fit is lost, a
  // short one after it fits and carries the gap before it.
  const std::string longText(2000, 'y');
  const size_t fit = FOLLOW_QUEUE_BYTES / (2 * longText.size() + 5);  // "S > " and "S" beside them
  for (size_t i = 0; i < fit + 1; ++i) Emit(output.out, s, longText);
  Emit(output.out, s, "short");
  got = Parse(Take(full));
  ASSERT_EQ(got.size(), fit + 2);
  EXPECT_EQ(got[fit].kind, "lost");
  EXPECT_EQ(got[fit].seq, 1u);
  EXPECT_EQ(got[fit + 1].fields[7], "short");
  StopFollowing(feed, full);
  StopFollowing(feed, keeping);
}

TEST(FollowRequestFields, AreReadOrRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> fields;
    bool ok;
    long kept;
    const char* error;
  } const cases[] = {
      {{"follow"}, true, 0, ""},
      {{"follow", "kept", "all", "name", "A\tB"}, true, -1, ""},
      {{"follow", "kept", "25", "later", "key"}, true, 25, ""},
      {{"follow", "pid", "x"}, false, 0, "pid takes a number, not x"},
      {{"follow", "tid", "4294967296"}, false, 0, "tid takes a number, not 4294967296"},
      {{"follow", "kept", "-1"}, false, 0, "kept takes a number, not -1"},
      {{"follow", "pid", "+3"}, false, 0, "pid takes a number, not +3"},
      {{"follow", "name"}, false, 0, "no value for name"},
  };
  for (const Case& c : cases) {
    FollowRequest r;
    std::string error;
    EXPECT_EQ(ParseFollowRequest(c.fields, &r, &error), c.ok) << c.fields.back();
    EXPECT_EQ(error, c.error);
    if (c.ok) {
      EXPECT_EQ(r.kept, c.kept);
    }
  }
  FollowRequest r;
  std::string error;
  ASSERT_TRUE(ParseFollowRequest({"follow", "name", "A\tB", "pid", "7", "tid", "0"}, &r, &error));
  EXPECT_TRUE(r.filter.byName && r.filter.byPid && r.filter.byTid);
  EXPECT_EQ(r.filter.name, "A\tB");
  EXPECT_EQ(r.filter.pid, 7u);
  EXPECT_EQ(r.filter.tid, 0u);
}

// The machine's zone here is 01:30 east of UTC.
TEST(FollowedLineTime, IsTheFinestClockOfTheRecordWithItsOffset) {
  setenv("TZ", "<+0130>-1:30", 1);
  tzset();
  const int64_t ns = 1700000000123456789;  // 2023-11-14 22:13:20.123456789 UTC
  auto record = [&](uint8_t flags, int16_t timezone) {
    LineRecord r{};
    r.flags = flags;
    r.timeNs = ns;
    r.stamp = VrnDateTime{8, 9, 10, 7, 2, 1, 2024, timezone, 2, 0};
    return r;
  };
  struct Case {
    const char* what;
    LineRecord line;
    const char* time;
  } const cases[] = {
      {"the call's own clock", record(LINE_FINE_TIME, 300), "2023-11-14T23:43:20.123456789+01:30"},
      {"the stamp, west", record(0, 300), "2024-01-02T08:09:10.07-05:00"},
      {"the stamp, east", record(0, -330), "2024-01-02T08:09:10.07+05:30"},
      {"the stamp, UTC", record(0, 0), "2024-01-02T08:09:10.07+00:00"},
      {"the stamp without its zone: the machine's", record(0, -1), "2024-01-02T08:09:10.07+01:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowedLineTime(c.line), c.time) << c.what;
}

}  // namespace
