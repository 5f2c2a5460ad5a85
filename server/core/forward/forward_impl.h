// The forwarder's parts and the record they share (forwarder.h says what
// the forwarder does). Only the files of this folder include it.
#ifndef VRN_CORE_FORWARD_FORWARD_IMPL_H
#define VRN_CORE_FORWARD_FORWARD_IMPL_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "forward_settings.h"
#include "forward_types.h"
#include "mutex.h"
#include "spool.h"
#include "syslog_message.h"

// --- The feed: the dispatcher's lines, waiting for the writer thread ---

// One line in the feed's buffer: this header, then the name, then the text.
struct FeedLineHead {
  ForwardKind kind;
  uint32_t pid, tid;
  uint32_t nameLength, textLength;
  int64_t timeUs;
  uint64_t seq;
};

// Lives as long as the process, so the consumer never meets a freed feed. Its
// lock is a leaf.
struct ForwardFeed {
  Mutex lock;
  CondVar ready;
  bool enabled GUARDED_BY(lock) = false;  // lines are taken
  bool stop GUARDED_BY(lock) = false;     // the writer drains and ends
  bool writerWaiting GUARDED_BY(lock) = false;
  std::string buffer GUARDED_BY(lock);
  uint64_t lines GUARDED_BY(lock) = 0;
  uint64_t overflow GUARDED_BY(lock) = 0;  // lines not taken: the buffer was full
  uint64_t nextSeq GUARDED_BY(lock) = 1;   // per run, never reset
  uint64_t forwarded GUARDED_BY(lock) = 0;
};
ForwardFeed& Feed();

// The most the buffer holds before lines are dropped (the writer is stuck).
constexpr size_t FEED_MAX_BYTES = 64 * 1024 * 1024;
// Longest name and text kept of a line.
constexpr size_t FEED_NAME_MAX = 1024;
constexpr size_t FEED_TEXT_MAX = 16 * 1024;

// Writer: swaps the buffer out into `packed` (`*lines` lines, and `*overflow`
// lines dropped since the last take), waiting up to `waitMs` for some. False
// once the feed is stopped and empty.
bool FeedTake(std::string* packed, uint64_t* lines, uint64_t* overflow, int waitMs);

// Calls `each` for every line of a taken buffer, in order.
void FeedDecode(const std::string& packed,
                const std::function<void(const FeedLineHead&, std::string_view name, std::string_view text)>& each);

// --- The forwarder record ---

struct Forwarder {
  ForwardConfig config;
  std::string targetText;
  ForwardHooks hooks;
  Spool* spool = nullptr;
  SyslogIdentity identity;

  Mutex lock;
  CondVar wake;  // the sender waits here for data, a retry time or the stop
  ForwardState state GUARDED_BY(lock) = ForwardState::Connecting;
  std::string cause GUARDED_BY(lock);
  int retrySeconds GUARDED_BY(lock) = 0;
  bool stopping GUARDED_BY(lock) = false;
  uint64_t dataVersion GUARDED_BY(lock) = 0;  // the writer appended

  std::atomic<bool> stopFlag{false};  // the same as stopping, read without the lock
  int relpStop = 0;                   // librelp's stop flag (relp_link.h)
  std::atomic<bool> senderDone{false};
  std::thread writer, sender;
  pthread_t senderThread{};
};

// The totals of the run (they outlive a forwarder that is stopped and started).
extern std::atomic<uint64_t> forwardSent;
extern std::atomic<uint64_t> forwardDropped;

void RunWriter(Forwarder* f);
void RunSender(Forwarder* f);

// Sets the state (and cause, retry) and tells hooks.changed when it changed.
void SetForwardState(Forwarder* f, ForwardState state, const std::string& cause, int retrySeconds)
    LOCKS_EXCLUDED(f->lock);

// One line on standard error (the start log), with the time.
void ForwardLog(const std::string& text);

#endif  // VRN_CORE_FORWARD_FORWARD_IMPL_H
