// The feed of lines for the status channel's "follow" subscriptions: every
// line the server produces, whatever the files and the monitor switches say,
// goes to FollowLine once. Each subscriber has a bounded queue that
// FollowLine fills without ever waiting, and that the status thread empties
// into the subscriber's connection. A subscriber that cannot keep up loses
// lines; the next line it gets is preceded by "lost\tCOUNT". The newest
// FOLLOW_KEPT_LINES lines are kept for subscribers that ask for them first.
#ifndef VRN_CORE_STATUS_FOLLOW_H
#define VRN_CORE_STATUS_FOLLOW_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vrn_protocol.h"

constexpr size_t FOLLOW_KEPT_LINES = 10000;
constexpr size_t FOLLOW_QUEUE_LINES = 16384;

// One produced line, as subscribers see it. `kind` is a literal: "trace",
// "mark", "registry", "kill", "lost" or "session".
struct FollowedLine {
  const char* kind;
  VrnDateTime stamp;
  uint32_t pid;
  uint32_t tid;
  std::string name;  // the sender's registered name; "" for a mark
  std::string text;  // the message alone
  std::string line;  // the formatted line, as the files get it
};

// The kind of a client's trace line: "lost" for the client library's own
// lost-lines line, else "trace".
const char* TraceTextKind(const char* text);

// Hands one line to the feed. From the thread that produced it (the
// dispatcher, or the window thread for its kill line); never blocks on a
// subscriber. Cheap when nobody follows: the line is only kept.
void FollowLine(FollowedLine line);

struct Follower;

// Called when a follower has new lines while the status thread sleeps; it
// must not block (it wakes the status thread).
void SetFollowerWake(void (*wake)());

// The status thread is about to sleep: true when lines are waiting already
// (then it must not). Lines that come later call the wake.
bool FollowerGoingToSleep();

// Subscribes with the fields of a "follow" request (vrn_status.h) and appends
// to `out` the acknowledgement and the kept lines asked for. nullptr (and an
// "error" line appended) for a request that cannot be served. Status thread.
Follower* StartFollowing(const std::vector<std::string>& request, std::string* out);

// Appends the lines that came for `follower` since the last call, a gap line
// first when some were lost; about `maxBytes` at a time (more lines wait in
// the queue). Status thread.
void TakeFollowedLines(Follower* follower, std::string* out, size_t maxBytes);

// Ends the subscription and frees `follower`. Status thread.
void StopFollowing(Follower* follower);

// How many subscriptions there are now (a status counter).
uint64_t FollowerCount();

// The "line" record of `line` (tests, and the channel).
std::string FollowedLineRecord(const FollowedLine& line);

#endif  // VRN_CORE_STATUS_FOLLOW_H
