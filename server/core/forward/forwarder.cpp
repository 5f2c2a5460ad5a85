// Starting and stopping the forwarder, and what it tells about itself. One
// forwarder at a time; `current` is swapped only by Start and Stop, which run
// on one thread at a time, and read under `currentLock` by the status.
#include "forwarder.h"

#include <stdio.h>

#include <chrono>
#include <memory>

#include "forward_impl.h"
#include "relp_link.h"
#include "server_log.h"

std::atomic<uint64_t> forwardSent{0};
std::atomic<uint64_t> forwardDropped{0};

namespace {

Mutex currentLock;
Forwarder* current GUARDED_BY(currentLock) = nullptr;

// The state of a forwarder that is not running, and why.
struct Idle {
  ForwardState state = ForwardState::Off;
  std::string target, cause, badKey;
} idle GUARDED_BY(currentLock);

const std::string& RunId() {
  static const std::string run = NewRunId();
  return run;
}

}  // namespace

const char* ForwardKindName(ForwardKind kind) {
  switch (kind) {
    case ForwardKind::Trace: return "trace";
    case ForwardKind::Mark: return "mark";
    case ForwardKind::Registry: return "registry";
    case ForwardKind::Kill: return "kill";
    case ForwardKind::Lost: return "lost";
    case ForwardKind::Session: return "session";
  }
  return "trace";
}

const char* ForwardStateName(ForwardState state) {
  switch (state) {
    case ForwardState::Off: return "off";
    case ForwardState::Bad: return "bad";
    case ForwardState::Unavailable: return "unavailable";
    case ForwardState::Connecting: return "connecting";
    case ForwardState::Sending: return "sending";
    case ForwardState::Waiting: return "waiting";
  }
  return "off";
}

std::string ForwardSpoolDir(const std::string& home) { return home + "/vrnfwd.spool"; }

void ForwardLog(const std::string& text) {
  fprintf(stderr, "%s vrnserv: %s\n", LogTimeStamp().c_str(), text.c_str());
  fflush(stderr);
}

void SetForwardState(Forwarder* f, ForwardState state, const std::string& cause, int retrySeconds) {
  bool changed;
  {
    MutexLock hold(&f->lock);
    changed = f->state != state || f->cause != cause || f->retrySeconds != retrySeconds;
    f->state = state;
    f->cause = cause;
    f->retrySeconds = retrySeconds;
  }
  if (changed && f->hooks.changed != nullptr) f->hooks.changed(f->hooks.context);
}

namespace {

void SetIdle(ForwardState state, const std::string& target, const std::string& cause,
             const std::string& badKey) {
  MutexLock hold(&currentLock);
  idle.state = state;
  idle.target = target;
  idle.cause = cause;
  idle.badKey = badKey;
}

}  // namespace

ForwardState StartForwarder(const ForwardTexts& texts, const std::string& home, const ForwardHooks& hooks) {
  // A change of settings: the running session may confirm what it sent.
  StopForwarder(1000);
  ForwardConfig config;
  ForwardProblem problem;
  const ForwardCheck check = CheckForwardTexts(texts, &config, &problem);
  if (check == FORWARD_OFF) {
    SetIdle(ForwardState::Off, "", "", "");
    return ForwardState::Off;
  }
  if (check == FORWARD_BAD) {
    ForwardLog("forwarding is off: " + problem.text);
    SetIdle(ForwardState::Bad, texts.target, problem.text, problem.key);
    return ForwardState::Bad;
  }
  if (!RelpAvailable()) {
    ForwardLog(std::string("forwarding is off: ") + RELP_MISSING);
    SetIdle(ForwardState::Unavailable, texts.target, RELP_MISSING, "");
    return ForwardState::Unavailable;
  }
  std::string why;
  Spool* spool = SpoolOpen(ForwardSpoolDir(home), config.spoolLimitBytes, &why);
  if (spool == nullptr) {
    ForwardLog("forwarding is off: " + why);
    SetIdle(ForwardState::Unavailable, texts.target, why, "");
    return ForwardState::Unavailable;
  }

  auto* f = new Forwarder;
  f->config = config;
  f->targetText = texts.target;
  f->hooks = hooks;
  f->spool = spool;
  f->identity.pri = config.pri;
  f->identity.hostname = SyslogHostname();
  f->identity.appName = config.appName;
  f->identity.enterpriseNumber = config.enterpriseNumber;
  f->identity.run = RunId();
  {
    ForwardFeed& feed = Feed();
    MutexLock hold(&feed.lock);
    feed.stop = false;
    feed.enabled = true;
  }
  f->writer = std::thread(RunWriter, f);
  f->sender = std::thread(RunSender, f);
  f->senderThread = f->sender.native_handle();
  {
    MutexLock hold(&currentLock);
    current = f;
  }
  return ForwardState::Connecting;
}

void StopForwarder(int graceMs) {
  Forwarder* f;
  {
    MutexLock hold(&currentLock);
    f = current;
    current = nullptr;
    if (f != nullptr) {
      idle.state = ForwardState::Off;
      idle.target.clear();
      idle.cause.clear();
      idle.badKey.clear();
    }
  }
  if (f == nullptr) return;
  ForwardFeed& feed = Feed();
  {
    MutexLock hold(&feed.lock);
    feed.enabled = false;
    feed.stop = true;
  }
  feed.ready.SignalAll();
  f->writer.join();  // what the feed held is in the spool now

  f->stopFlag = true;
  {
    MutexLock hold(&f->lock);
    f->stopping = true;
  }
  f->wake.SignalAll();
  // The sender closes its session, which confirms what it sent, unless the
  // relay keeps it waiting: then its waits are cut short.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  {
    MutexLock hold(&f->lock);
    while (!f->senderDone && std::chrono::steady_clock::now() < until)
      f->wake.WaitFor(&f->lock, std::chrono::milliseconds(20));
  }
  while (!f->senderDone) {
    RelpLinkInterrupt(&f->relpStop, f->senderThread);
    MutexLock hold(&f->lock);
    f->wake.WaitFor(&f->lock, std::chrono::milliseconds(50));
  }
  f->sender.join();
  SpoolClose(f->spool);
  delete f;
}

bool ForwardingOn() {
  MutexLock hold(&currentLock);
  return current != nullptr;
}

bool ForwardAllLines() {
  MutexLock hold(&currentLock);
  return current != nullptr && current->config.allLines;
}

ForwardStatus GetForwardStatus() {
  ForwardStatus s;
  s.dropped = forwardDropped.load();
  s.sent = forwardSent.load();
  s.run = RunId();
  {
    ForwardFeed& feed = Feed();
    MutexLock hold(&feed.lock);
    s.forwarded = feed.forwarded;
  }
  MutexLock hold(&currentLock);
  if (current == nullptr) {
    s.state = idle.state;
    s.target = idle.target;
    s.cause = idle.cause;
    s.badKey = idle.badKey;
    return s;
  }
  s.target = current->targetText;
  s.tls = current->config.tls;
  s.allLines = current->config.allLines;
  s.queued = SpoolCountsNow(current->spool).queued;
  MutexLock stateHold(&current->lock);
  s.state = current->state;
  s.cause = current->cause;
  s.retrySeconds = current->retrySeconds;
  return s;
}
