// The feed of lines for the status channel's "follow" subscriptions
// (vrn_status.h): every line the server produces, whatever the files and the
// monitor switches say. The feed is one consumer of the trace output
// (line_record.h): it copies each record that a subscriber's filter passes
// into that subscriber's bounded queue, and the status thread empties the
// queue into the subscriber's connection. A subscriber that cannot keep up
// loses lines and is told how many where they went ("lost\tCOUNT"); it never
// holds up the dispatcher or the other subscribers. A subscriber may ask for
// the lines the kept history (line_history.h) still has first: it gets those
// up to the last one handed on before it was added, then every later one, so
// that nothing is missed or doubled at the seam.
//
// The server has one (ServerFeed()), fed by ServerOutput() and reading
// ServerHistory() while the status channel runs (status_socket.h); a test may
// make its own over its own output and history.
//
// Locking: the feed's `lock` guards its list of subscribers and is held
// while the consumer runs (under the output's consumersMutex) and while a
// subscriber is added or removed; each subscriber's `lock`, taken under it or
// alone, guards its queue. Neither is held for more than a copy, and the
// status thread holds a subscriber's only to swap the queue out, so the
// consumer never waits for long. Nothing else is taken under them.
#ifndef VRN_CORE_STATUS_FOLLOW_H
#define VRN_CORE_STATUS_FOLLOW_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "line_history.h"
#include "line_record.h"
#include "mutex.h"

// A subscriber's queue holds at most this many lines, and this many bytes of
// their texts; lines beyond either bound are lost (and counted).
constexpr size_t FOLLOW_QUEUE_LINES = 16384;
constexpr size_t FOLLOW_QUEUE_BYTES = size_t{4} << 20;

// Which lines a subscriber gets: all of these that are set must hold.
struct FollowFilter {
  bool byName = false;
  bool byPid = false;
  bool byTid = false;
  std::string name;  // the record's name exactly: the sender's registered name
  uint32_t pid = 0;
  uint32_t tid = 0;
};
bool FollowFilterPasses(const FollowFilter& filter, const LineRecord& line);

// Lines waiting for a subscriber: the records, their texts in one buffer (a
// record's bytes, then its text, then its name, from `at`; its pointers are
// not set), and how many lines were lost before each and after the last.
struct FollowQueue {
  struct Line {
    size_t at;
    LineRecord record;
    uint64_t lostBefore;
  };
  std::string texts;
  std::vector<Line> lines;
  uint64_t lostAfter = 0;
};

struct Follower {
  FollowFilter filter;  // set before the subscriber is added, then only read
  Mutex lock;
  FollowQueue queue GUARDED_BY(lock);
  FollowQueue taken;  // the status thread's: the queue last swapped out
};

struct LineFeed {
  LineFeed() = default;
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;

  Mutex lock;
  std::vector<Follower*> followers GUARDED_BY(lock);
  uint64_t lastSeq GUARDED_BY(lock) = 0;  // of the last record the consumer got
  // Called, outside the locks, when lines came for a subscriber while the
  // status thread sleeps; it must not block.
  void (*wake)(void*) GUARDED_BY(lock) = nullptr;
  void* wakeContext GUARDED_BY(lock) = nullptr;
  std::atomic<bool> sleeping{false};
  std::atomic<bool> pending{false};
};

// The server's, living until the process ends.
LineFeed& ServerFeed();

// The consumer that feeds `feed` (AddLineConsumer, trace_output.h). Add it
// after the consumer of the history that StartFollowing reads, to the same
// output: a record the feed has got is then in the history already.
LineConsumer FeedConsumer(LineFeed& feed);

// Sets the wake (nullptr: none). Any thread.
void SetFeedWake(LineFeed& feed, void (*wake)(void*), void* context) LOCKS_EXCLUDED(feed.lock);

// The status thread is about to sleep: true when lines are waiting already
// (then it must not sleep). Lines that come later call the wake, once.
bool FeedGoingToSleep(LineFeed& feed);

// What a "follow" request asks for.
struct FollowRequest {
  FollowFilter filter;
  long kept = 0;  // lines of the history first; -1 all it has
};
// The request's fields (unescaped, the first the word "follow") read into
// `request`; false with the reason in `error` for a field that is not valid.
bool ParseFollowRequest(const std::vector<std::string>& fields, FollowRequest* request,
                        std::string* error);

// Adds a subscriber for `request` and appends to `out` the line records of
// the history's lines that it asked for (the last `kept` that pass its
// filter, oldest first). From the return on, every record the feed gets and
// the filter passes goes to its queue. The caller owns the subscriber until
// StopFollowing. Status thread.
Follower* StartFollowing(LineFeed& feed, LineHistory& history, const FollowRequest& request,
                         std::string* out) LOCKS_EXCLUDED(feed.lock, history.lock);

// Appends to `out` the line records of what came for `follower` since the
// last call, with a gap record ("lost\tCOUNT\n") where lines were lost; at
// most one queue's worth. Status thread.
void TakeFollowedLines(Follower* follower, std::string* out);

// Removes `follower` from the feed and frees it. Status thread.
void StopFollowing(LineFeed& feed, Follower* follower) LOCKS_EXCLUDED(feed.lock);

// How many subscribers there are now.
uint64_t FollowerCount(LineFeed& feed) LOCKS_EXCLUDED(feed.lock);

// The "line" record of `line` (vrn_status.h), appended to `out`.
void AppendFollowedLine(const LineRecord& line, std::string* out);

// When `line` happened, as RFC 3339 in local time with its offset, to the
// finest clock the record has: its own nanoseconds with LINE_FINE_TIME, else
// the request's stamp, to its hundredths. The offset is the stamp's, or the
// machine's at timeNs where the stamp has none (and for the fine clock).
std::string FollowedLineTime(const LineRecord& line);

#endif  // VRN_CORE_STATUS_FOLLOW_H
