// The live feed of the server's lines over the status channel: the
// subscription that `vrnctl follow` and `vrnctl wait` make ("follow" in
// vrn_status.h), read record by record.
#ifndef VRN_SAMPLE_VRNCTL_FEED_H
#define VRN_SAMPLE_VRNCTL_FEED_H

#include <stdint.h>

#include <string>
#include <vector>

// What the server filters on; an empty field is no filter.
struct FeedFilter {
  std::string name;  // the registered name, exactly
  std::string pid;
  std::string tid;
};

// How many of the lines the server keeps come first.
constexpr long FEED_KEPT_NONE = 0;
constexpr long FEED_KEPT_ALL = -1;

struct FeedLine {
  std::string kind;  // trace, mark, registry, kill, lost, session
  std::string time;  // RFC 3339, local offset
  std::string pid, tid;
  std::string name;
  std::string text;  // the message alone
  std::string line;  // the formatted line, as the files get it
};

enum FeedEventKind {
  FEED_LINE,     // `line`
  FEED_GAP,      // `lost` lines were dropped before the next one
  FEED_END,      // the server ended; `exitCode` (-1 when it did not say)
  FEED_TIMEOUT,  // nothing came within the time asked
};

struct FeedEvent {
  FeedEventKind kind;
  FeedLine line;
  uint64_t lost = 0;
  int exitCode = -1;
};

class Feed {
 public:
  Feed() = default;
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;
  ~Feed();

  // Subscribes with `filter`, first the last `kept` lines the server keeps
  // (FEED_KEPT_ALL: all of them). Returns once the server has put the
  // subscription in place, so that no line it produces afterwards is
  // missed. False when no server answered (`noServer` set, when given) or
  // it refused ("busy": too many connections), with the reason in `error`.
  // May be called again after a failure.
  bool Subscribe(const FeedFilter& filter, long kept, std::string* error, bool* noServer = nullptr);

  // The next event, waiting at most `timeoutMs` (-1: no limit).
  FeedEvent Next(int timeoutMs);

 private:
  bool ReadLine(int timeoutMs, std::string* line);

  int fd_ = -1;
  std::string buffer_;
  size_t start_ = 0;
};

#endif  // VRN_SAMPLE_VRNCTL_FEED_H
