// The sender thread: reads the spool from the acknowledged place and sends,
// crediting acknowledgements as relp_link.h explains: after each send the
// records older than the last RELP_WINDOW are acknowledged, and when nothing
// new came for IDLE_CONFIRM the session is closed, which confirms the rest.
// Any failure drops the session; the next one starts again from the
// acknowledged place, after a back-off.
#include <chrono>
#include <deque>
#include <vector>

#include "forward_impl.h"
#include "forwarder.h"
#include "relp_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t READ_BYTES = 256 * 1024;
constexpr auto IDLE_CONFIRM = std::chrono::seconds(1);
constexpr auto SAVE_EVERY = std::chrono::milliseconds(250);

struct Sender {
  Forwarder* f;
  RelpTarget target;
  RelpLink* link = nullptr;
  SpoolPos sendPos;
  std::deque<SpoolPos> unconfirmed;  // ends of the records sent but not known acknowledged
  int retry = 0;                     // seconds of the back-off in force
  bool wantSession = true;           // open one even with nothing queued (to find problems early)
  bool everConnected = false;
  std::string loggedCause;
  Clock::time_point lastSend = Clock::now();
  Clock::time_point lastSave = Clock::now();

  std::string Target() const { return "forwarding to " + f->targetText; }

  uint64_t Version() {
    MutexLock hold(&f->lock);
    return f->dataVersion;
  }

  // Waits until the writer appended after `version`, the stop, or `timeout`.
  void WaitForData(uint64_t version, Clock::duration timeout) {
    const auto until = Clock::now() + timeout;
    MutexLock hold(&f->lock);
    while (!f->stopping && f->dataVersion == version) {
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return;
      f->wake.WaitFor(&f->lock, std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                    std::chrono::milliseconds(1));
    }
  }

  void WaitForStop(Clock::duration timeout) {
    const auto until = Clock::now() + timeout;
    MutexLock hold(&f->lock);
    while (!f->stopping) {
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return;
      f->wake.WaitFor(&f->lock, std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                    std::chrono::milliseconds(1));
    }
  }

  void Credit(const SpoolPos& upTo, bool saveNow) {
    SpoolAck(f->spool, upTo);
    retry = 0;
    if (saveNow || Clock::now() - lastSave >= SAVE_EVERY) {
      SpoolSaveAck(f->spool);
      lastSave = Clock::now();
    }
  }

  // A session failed or could not be opened: say it (once per cause), wait.
  void Failed(const std::string& cause) {
    unconfirmed.clear();
    retry = NextRetrySeconds(retry);
    SetForwardState(f, ForwardState::Waiting, cause, retry);
    if (cause != loggedCause) {
      ForwardLog(Target() + ": " + cause + "; trying again in " + std::to_string(retry) +
                 " s, then less and less often (at most every 60 s)");
      loggedCause = cause;
    }
    SpoolSaveAck(f->spool);
    WaitForStop(std::chrono::seconds(retry));
  }

  bool Open() {
    std::string cause;
    link = RelpLinkOpen(target, &f->relpStop, &cause);
    if (link == nullptr) {
      if (!f->stopFlag) Failed(cause);
      return false;
    }
    sendPos = SpoolAckedPos(f->spool);
    unconfirmed.clear();
    wantSession = true;
    SetForwardState(f, ForwardState::Sending, "", 0);
    if (!everConnected || !loggedCause.empty()) {
      ForwardLog(Target() + (everConnected ? ": the relay answers again" : target.tls ? " over TLS" : ""));
    }
    everConnected = true;
    loggedCause.clear();
    return true;
  }

  // Nothing new for a while: closing the session confirms what is unconfirmed.
  void CloseIdle() {
    std::string cause;
    const SpoolPos last = unconfirmed.back();
    const bool ok = RelpLinkClose(link, &cause);
    link = nullptr;
    unconfirmed.clear();
    if (ok) {
      Credit(last, true);
      wantSession = false;
    } else if (!f->stopFlag) {
      Failed(cause);
    }
  }

  // Sends what one read gave; false when the session broke.
  bool SendRecords(const std::string& buffer, const std::vector<SpoolRecord>& records) {
    SpoolPos credit;
    bool credited = false;
    std::string cause;
    bool ok = true;
    for (const SpoolRecord& r : records) {
      if (f->stopFlag) break;
      if (!RelpLinkSend(link, buffer.data() + r.start, r.length, &cause)) {
        ok = false;
        break;
      }
      forwardSent.fetch_add(1, std::memory_order_relaxed);
      unconfirmed.push_back(r.end);
      while (unconfirmed.size() > static_cast<size_t>(RELP_WINDOW)) {
        credit = unconfirmed.front();
        credited = true;
        unconfirmed.pop_front();
      }
    }
    lastSend = Clock::now();
    if (credited) Credit(credit, false);
    if (!ok) {
      RelpLinkAbort(link);
      link = nullptr;
      if (!f->stopFlag) Failed(cause);
    }
    return ok;
  }

  void Run() {
    std::string buffer;
    std::vector<SpoolRecord> records;
    while (!f->stopFlag) {
      const uint64_t version = Version();
      if (link == nullptr) {
        if (!wantSession && SpoolCountsNow(f->spool).queued == 0) {
          WaitForData(version, std::chrono::hours(1));
          continue;
        }
        if (!Open()) continue;
      }
      if (SpoolRead(f->spool, &sendPos, READ_BYTES, &buffer, &records) > 0) {
        SendRecords(buffer, records);
        continue;
      }
      if (unconfirmed.empty()) {
        WaitForData(version, std::chrono::hours(1));
        continue;
      }
      const auto idle = Clock::now() - lastSend;
      if (idle >= IDLE_CONFIRM) {
        CloseIdle();
      } else {
        WaitForData(version, IDLE_CONFIRM - idle);
      }
    }
    // Stopping: a session that is still fine confirms what it sent.
    if (link != nullptr) {
      if (!unconfirmed.empty()) {
        CloseIdle();
      } else {
        std::string cause;
        RelpLinkClose(link, &cause);
        link = nullptr;
      }
    }
    SpoolSaveAck(f->spool);
  }
};

}  // namespace

int NextRetrySeconds(int seconds) { return seconds <= 0 ? 1 : seconds >= 30 ? 60 : seconds * 2; }

void RunSender(Forwarder* f) {
  RelpLinkPrepareThread();
  Sender s;
  s.f = f;
  s.target.host = f->config.host;
  s.target.port = f->config.port;
  s.target.tls = f->config.tls;
  s.target.caFile = f->config.caFile;
  s.target.certFile = f->config.certFile;
  s.target.keyFile = f->config.keyFile;
  s.Run();
  f->senderDone = true;
  f->wake.SignalAll();
}
