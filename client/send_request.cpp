#include "send_request.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "client_internal.h"
#include "client_state.h"
#include "queue.h"
#include "registrations.h"
#include "undelivered_lines.h"

namespace {

// localtime_r takes a lock inside the C library and does the calendar work;
// its result only changes when the second changes, so each thread keeps the
// stamp of its last second. (A time zone switch takes effect with the next
// second.)
struct StampCache {
  time_t second = -1;
  VrnDateTime stamp{};
};
thread_local StampCache tlStamp;

// gettid is a system call; a thread's id never changes, except for the one
// thread that survives in a forked child, which the fork handler resets.
thread_local pid_t tlTid = 0;

void ForgetTid() { tlTid = 0; }

// Registered when the library is loaded, before any thread could send.
__attribute__((constructor)) void RegisterForkHandler() {
  pthread_atfork(nullptr, nullptr, ForgetTid);
}

void FillStamp(VrnDateTime* out, const timespec& now) {
  VrnDateTime s{};
  tm t{};
  if (localtime_r(&now.tv_sec, &t) == nullptr) {
    s.timezone = -1;
  } else {
    s.hours = static_cast<uint8_t>(t.tm_hour);
    s.minutes = static_cast<uint8_t>(t.tm_min);
    // A leap second (60) is shown as the last second of the minute.
    s.seconds = static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    s.day = static_cast<uint8_t>(t.tm_mday);
    s.month = static_cast<uint8_t>(t.tm_mon + 1);
    s.year = static_cast<uint16_t>(t.tm_year + 1900);
    s.timezone = static_cast<int16_t>(-t.tm_gmtoff / 60);
    s.weekday = static_cast<uint8_t>(t.tm_wday);
  }
  *out = s;
}

}  // namespace

void StampRequest(TraceRequest* rq) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  StampCache& cache = tlStamp;
  if (now.tv_sec != cache.second) {
    FillStamp(&cache.stamp, now);
    cache.second = now.tv_sec;
  }
  rq->stamp = cache.stamp;
  rq->stamp.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  if (tlTid == 0) tlTid = gettid();
  rq->tid = static_cast<uint32_t>(tlTid);
}

void SetRequestText(TraceRequest* rq, const char* text) {
  size_t n = text != nullptr ? strnlen(text, VRN_TEXT_MAX) : 0;
  if (n > 0) memcpy(rq->text, text, n);
  memset(rq->text + n, 0, VRN_TEXT_SIZE - n);
}

void FormatRequestText(TraceRequest* rq, size_t maxChars, const char* format, va_list args) {
  if (maxChars > VRN_TEXT_MAX) maxChars = VRN_TEXT_MAX;
  int n = 0;
  if (format != nullptr) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    n = vsnprintf(rq->text, maxChars + 1, format, args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  }
  // n < 0 is an encoding error: send what is there, or nothing.
  size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  if (used > maxChars) used = maxChars;
  if (n < 0 || format == nullptr) rq->text[0] = '\0';
  memset(rq->text + used, 0, VRN_TEXT_SIZE - used);
}

namespace {

// One write on the current connection; QUEUE_NOT_FOUND also when there is none.
int WriteOnce(uint32_t code, const TraceRequest* rq) {
  Connection* c = AcquireConnection();
  if (c == nullptr) return QUEUE_NOT_FOUND;
  int rc = QueueWrite(&c->queue, code, rq, sizeof *rq);
  ReleaseConnection(c);
  if (rc == QUEUE_NOT_FOUND) ServerGone(c);
  return rc;
}

// True when there is a connection to write on. Without one, while the server
// counts as lost, another thread may be connecting anew right now: the
// request waits for that instead of being dropped in between, and a trace
// line or a registration (whose functions connect) connects itself to a
// server already running, never starting one.
bool HaveConnection(uint32_t code) {
  if (ClientIsConnected()) return true;
  if (!ServerWasLost()) return false;
  if (code == RQ_TRACE || code == RQ_REGISTER) return ClientConnect() == QUEUE_OK;
  return ClientAwaitConnect();
}

}  // namespace

void SendUndeliveredReport() {
  UndeliveredLines lines;
  if (!BeginUndeliveredReport(&lines)) return;
  char text[VRN_TEXT_SIZE];
  FormatUndeliveredReport(lines, text, sizeof text);
  TraceRequest rq;
  StampRequest(&rq);
  SetRequestText(&rq, text);
  EndUndeliveredReport(lines, WriteOnce(RQ_TRACE, &rq) == QUEUE_OK);
}

int SendRecord(uint32_t code, const TraceRequest* rq) {
  if (!HaveConnection(code)) {
    if (code == RQ_TRACE) CountLineWithoutServer();
    return 0;
  }
  int rc = WriteOnce(code, rq);
  // The server has gone. One started since is reached at once (never started
  // from here): the connect tells it this process's registrations first.
  if (rc == QUEUE_NOT_FOUND && ClientConnect() == QUEUE_OK) rc = WriteOnce(code, rq);
  if (rc != QUEUE_OK) {
    if (code == RQ_TRACE) CountUndeliveredLine();
    return 0;
  }
  NoteRequest(code, *rq);
  // The server takes requests again: the lines it did not take are told
  // here, after this one. Not after a stop (VrnStopProcess tells them first).
  if (code != RQ_STOP_PROCESS) SendUndeliveredReport();
  return 1;
}

// SendRecord decides whether there is a connection (and counts a line that
// finds none).
int SendRequest(uint32_t code, const char* text) {
  TraceRequest rq;
  StampRequest(&rq);
  SetRequestText(&rq, text);
  return SendRecord(code, &rq);
}

int SendOpenTrace(const char* fileName) { return SendRequest(RQ_OPEN_TRACE, fileName); }
