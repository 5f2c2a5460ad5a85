#include "request_record.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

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

void StampNow(VrnDateTime* stamp, int64_t* realNs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  StampCache& cache = tlStamp;
  if (now.tv_sec != cache.second) {
    FillStamp(&cache.stamp, now);
    cache.second = now.tv_sec;
  }
  *stamp = cache.stamp;
  stamp->hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  *realNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t CallerTid() {
  if (tlTid == 0) tlTid = gettid();
  return static_cast<uint32_t>(tlTid);
}

void StampRequest(TraceRequest* rq) {
  int64_t realNs = 0;
  StampNow(&rq->stamp, &realNs);
  rq->tid = CallerTid();
}

void SetRequestText(TraceRequest* rq, const char* text) {
  size_t n = text != nullptr ? strnlen(text, VRN_TEXT_MAX) : 0;
  if (n > 0) memcpy(rq->text, text, n);
  memset(rq->text + n, 0, VRN_TEXT_SIZE - n);
}

void FillRequest(TraceRequest* rq, const char* text) {
  StampRequest(rq);
  SetRequestText(rq, text);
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
