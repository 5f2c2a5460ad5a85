// The exported trace functions of libkvl_vrn.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "client_state.h"
#include "connection.h"
#include "env_paths.h"
#include "event_sem.h"
#include "include/vrn.h"
#include "process_end.h"
#include "registrations.h"
#include "request_record.h"
#include "send_request.h"
#include "server_log.h"
#include "spawn_detached.h"
#include "tone.h"
#include "undelivered_lines.h"

// The public header states the protocol's text limit under its own name.
static_assert(VRN_MAX_TEXT == VRN_TEXT_MAX, "vrn.h's VRN_MAX_TEXT is the request's VRN_TEXT_MAX");

namespace {

constexpr int READY_WAIT_MS = 12000;
// A semaphore that is posted while nobody reads the queue is held by someone:
// another client of a server that has ended (the rising tones), or a killed
// server whose handles the kernel has not let go of yet (10 to 100 ms seen).
// The second kind is waited for this long before it counts as the first.
constexpr int ENDING_HOLDER_WAIT_MS = 1000;
constexpr int ENDING_HOLDER_POLL_MS = 10;
// How often the wait for a started server looks whether it has ended.
constexpr int ENDED_LOOK_MS = 50;

void PlayTones(const unsigned* frequencies, size_t count, unsigned durationMs) {
  for (size_t i = 0; i < count; ++i) Beep(frequencies[i], durationMs);
}

void SignalNoSemaphore() {
  static const unsigned tones[] = {220, 440, 880, 440, 220, 440, 880};
  PlayTones(tones, sizeof tones / sizeof tones[0], 100);
}

void SignalNotReady() {
  static const unsigned tones[] = {1760, 880, 440, 220};
  PlayTones(tones, sizeof tones / sizeof tones[0], 200);
}

void SignalNoQueue() {
  static const unsigned tones[] = {220, 440, 880, 1760};
  PlayTones(tones, sizeof tones / sizeof tones[0], 200);
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Starts the server; its pid, or 0 when it could not be started.
pid_t StartServer(char language) {
  char option[3] = {'-', language, '\0'};
  const char* const argv[] = {"vrnserv", option, nullptr};
  // The server's standard error goes to the start log, so that the reason of
  // a failed start can be read there.
  const std::string commandLine = std::string("vrnserv ") + option;
  const int log = OpenServerLogForStart(commandLine.c_str());
  // The server changes into its home directory: relative folders are given
  // to it as this process uses them.
  std::vector<std::string> replaced;
  const std::vector<const char*> env = EnvWithAbsolutePaths(&replaced);
  pid_t pid = 0;
  if (log >= 0 && !SpawnDetached("vrnserv", argv, log, &pid, env.data())) {
    const std::string why = std::string("vrnserv could not be started: ") + strerror(errno) +
                            " (is vrnserv on PATH?)\n";
    ssize_t ignored = write(log, why.data(), why.size());
    (void)ignored;
  } else if (log < 0 && !SpawnDetached("vrnserv", argv, -1, &pid, env.data())) {
    pid = 0;
  }
  if (log >= 0) close(log);
  return pid;
}

// Whether process `pid` has ended; `pidFd` is its pidfd, or -1 where none
// could be had (then the pid is asked).
bool Ended(pid_t pid, int pidFd) {
  if (pidFd >= 0) {
    pollfd p = {pidFd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits up to READY_WAIT_MS for the ready semaphore. A server that this
// process started (`started` its pid, -1 when it could not be started) and
// that ends without posting it (a bad home directory, no language module)
// ends the wait at once; one that ends after another server posted it (it
// lost the start race) does not matter.
bool WaitForReady(EventSem* sem, pid_t started) {
  if (started < 0) return EventSemWait(sem, 0) == SEM_OK;
  const int pidFd = started > 0 ? static_cast<int>(syscall(SYS_pidfd_open, started, 0)) : -1;
  const bool watch = started > 0 && (pidFd >= 0 || errno != ESRCH);
  const int64_t deadline = NowMs() + READY_WAIT_MS;
  bool ready = false;
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    if (EventSemWait(sem, static_cast<int32_t>(std::min<int64_t>(left, ENDED_LOOK_MS))) == SEM_OK) {
      ready = true;
      break;
    }
    if (started > 0 && (!watch || Ended(started, pidFd))) {
      ready = EventSemWait(sem, 0) == SEM_OK;
      break;
    }
  }
  if (pidFd >= 0) close(pidFd);
  return ready;
}

void DiscardSem(EventSem* sem) {
  if (sem == nullptr) return;
  EventSemClose(sem);
  delete sem;
}

// Opens ServerReadySem, or creates it and starts the server when nobody holds
// it. `*started` is the started server's pid, -1 when its start failed, 0
// when the semaphore was there. False when it can be neither opened nor
// created.
bool OpenOrStart(EventSem* sem, char language, pid_t* started) {
  *started = 0;
  if (EventSemOpen(VRN_SEM_NAME, sem) == SEM_OK) return true;
  int rc = EventSemCreate(VRN_SEM_NAME, sem);
  if (rc == SEM_EXISTS) {
    // Another program created it a moment ago and starts the server: wait
    // for that one.
    rc = EventSemOpen(VRN_SEM_NAME, sem);
  } else if (rc == SEM_OK) {
    // -1: the start failed, so nothing will post the semaphore.
    *started = StartServer(language);
    if (*started == 0) *started = -1;
  }
  return rc == SEM_OK;
}

VRN_BOOL SendSwitch(uint32_t code, const char* text) {
  return SendRequest(code, text) ? TRUE : FALSE;
}

}  // namespace

VRN_BOOL VrnInitProcess(const char* name, char language) {
  const int64_t holderDeadline = NowMs() + ENDING_HOLDER_WAIT_MS;
  for (;;) {
    EventSem* sem = new (std::nothrow) EventSem;
    pid_t started = 0;
    if (sem == nullptr || !OpenOrStart(sem, language, &started)) {
      delete sem;
      SignalNoSemaphore();
      return FALSE;
    }
    // Also when the semaphore existed: its server may still be starting.
    if (!WaitForReady(sem, started)) {
      DiscardSem(sem);
      SignalNotReady();
      return FALSE;
    }
    const int rc = ClientReconnect();
    if (rc == QUEUE_OK) {
      KeepReadySem(sem);
      return VrnRegisterProcess(name);
    }
    DiscardSem(sem);
    // Posted, and nobody reads the queue. Our own handle of an earlier call
    // is gone with the connection (ClientReconnect); a killed server's goes
    // with the kernel's teardown: look again until the holder counts as live.
    if (rc != QUEUE_NOT_FOUND || started || NowMs() >= holderDeadline) {
      SignalNoQueue();
      return FALSE;
    }
    usleep(ENDING_HOLDER_POLL_MS * 1000);
  }
}

VRN_BOOL VrnRegisterProcess(const char* name) {
  if (!SendRequest(RQ_REGISTER, name)) return FALSE;
  gClient.registrations.fetch_add(1, std::memory_order_relaxed);
  return TRUE;
}

void VrnWriteTraceV(const char* format, va_list args) {
  SendFormattedTrace(0, VRN_MAX_TRACE, format, args);
}

void VrnWriteTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VrnWriteTraceV(format, args);
  va_end(args);
}

VRN_BOOL VrnWriteString(const char* text) { return SendRequest(RQ_TRACE, text) ? TRUE : FALSE; }

VRN_BOOL VrnOpenTrace(const char* fileName, VRN_BOOL append) {
  VrnAppendOnOff(append ? "TRUE" : "FALSE");
  return SendOpenTrace(fileName) ? TRUE : FALSE;
}

VRN_BOOL VrnCloseTrace(void) { return SendSwitch(RQ_CLOSE_TRACE, ""); }

VRN_BOOL VrnTraceOnOff(const char* onOff) { return SendSwitch(RQ_TRACE_ON_OFF, onOff); }

VRN_BOOL VrnAppendOnOff(const char* onOff) { return SendSwitch(RQ_APPEND_ON_OFF, onOff); }

VRN_BOOL VrnDumpOnOff(const char* onOff) { return SendSwitch(RQ_DUMP_ON_OFF, onOff); }

VRN_BOOL VrnDumpClose(void) { return SendSwitch(RQ_DUMP_CLOSE, ""); }

unsigned short VrnDeRegister(void) {
  std::atomic<uint16_t>& registrations = gClient.registrations;
  const Route route = RouteFor(RQ_DEREGISTER);
  if (!route.Any()) return registrations.load(std::memory_order_relaxed);
  SendTextOn(route, RQ_DEREGISTER, "");
  uint16_t before = registrations.fetch_sub(1, std::memory_order_relaxed);
  return static_cast<uint16_t>(before - 1);
}

int VrnStopProcess(void) {
  // Lines the server did not take are told while the process is still
  // registered, before the stop.
  SendUndeliveredReport();
  // Taken first: the settling below or a send that finds the server gone
  // would let go of it on their own, and the result is about this handle.
  // Closed at once: a handle of a killed server's semaphore would keep the
  // server that the settling waits for from starting.
  EventSem* sem = TakeReadySem();
  const bool heldSem = sem != nullptr;
  DiscardSem(sem);
  // A region whose server was killed goes to a server that runs now, while
  // the registrations it is told first are still known.
  SettleRegionAtStop();
  // Ended on purpose: a later connection re-registers nothing, and a send
  // without a server is not a lost line.
  ForgetRegistrations();
  NoteConnectionEnded();
  const Route route = RouteFor(RQ_STOP_PROCESS);
  if (!route.Any()) return VRN_STOP_NOT_CONNECTED;
  SendTextOn(route, RQ_STOP_PROCESS, "");
  gClient.registrations.store(0, std::memory_order_relaxed);
  // The send may have found a new server and connected to it: whichever
  // connection is current now goes.
  DropConnection();
  return heldSem ? VRN_STOP_OK : VRN_STOP_NO_SEMAPHORE;
}
