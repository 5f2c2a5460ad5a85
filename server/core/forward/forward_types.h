// The forwarder's data: the lines it takes, what it tells the server and
// the state it reports (forwarder.h says what it does with them).
#ifndef VRN_CORE_FORWARD_FORWARD_TYPES_H
#define VRN_CORE_FORWARD_FORWARD_TYPES_H

#include <stdint.h>

#include <string>
#include <string_view>

// The kind of a line; its name is the message's MSGID.
enum class ForwardKind : uint8_t { Trace, Mark, Registry, Kill, Lost, Session };
const char* ForwardKindName(ForwardKind kind);  // "trace", "mark" ...

// One line to forward. The texts need to live only during the call.
struct ForwardInput {
  ForwardKind kind = ForwardKind::Trace;
  uint32_t pid = 0;
  uint32_t tid = 0;
  int64_t timeUs = 0;  // the line's own time, microseconds since 1970 UTC
  std::string_view name;
  std::string_view text;  // the formatted line
};

// What the forwarder tells the server. Called on the forwarder's threads,
// with none of its locks held; they must not wait long.
struct ForwardHooks {
  void* context = nullptr;
  // The spool was full: `count` oldest unsent lines were dropped since the
  // last call, `total` since the server started.
  void (*dropped)(void* context, uint64_t count, uint64_t total) = nullptr;
  // The state changed (the sender thread).
  void (*changed)(void* context) = nullptr;
  // The writer thread, at least once a second and at most every 200 ms:
  // room for work that must not run in the dispatcher's consumer.
  void (*tick)(void* context) = nullptr;
};

enum class ForwardState {
  Off,          // TARGET is empty
  Bad,          // a setting is bad (cause names it)
  Unavailable,  // built without librelp, or the spool cannot be used (cause)
  Connecting,   // opening the first session
  Sending,      // a session is open, or was closed after everything was acknowledged
  Waiting       // the last attempt failed (cause); the next one in retrySeconds
};
const char* ForwardStateName(ForwardState state);  // "off", "bad" ...

struct ForwardStatus {
  ForwardState state = ForwardState::Off;
  std::string target;       // the TARGET text
  std::string cause;        // why Bad, Unavailable or Waiting; "" otherwise
  std::string badKey;       // the key that is bad (Bad only)
  int retrySeconds = 0;     // the back-off in force (Waiting only)
  bool tls = false;
  bool allLines = false;
  uint64_t queued = 0;      // lines in the spool not yet acknowledged
  uint64_t dropped = 0;     // oldest unsent lines dropped since the server started
  uint64_t sent = 0;        // messages sent since the server started (resends count)
  uint64_t forwarded = 0;   // lines handed to the forwarder since the server started
  std::string run;          // the run id in every message
};

#endif  // VRN_CORE_FORWARD_FORWARD_TYPES_H
