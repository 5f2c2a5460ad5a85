// The request protocol between test programs and the trace server: the one
// definition of the record, the request codes and the names of the shared
// objects. Data only, no I/O; included by the client library and the server.
#ifndef VRN_PROTOCOL_H
#define VRN_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Names of the shared objects. The platform layer maps them to paths below
// the runtime directory.
#define VRN_QUEUE_NAME "\\QUEUES\\VRNSERV\\VRNSERV.QUE"
#define VRN_SEM_NAME "\\SEM32\\VRNSERV\\VRNSERV.SEM"

// Request codes: the 32-bit request word of a queue element.
enum VrnRequestCode {
  RQ_SESSION_ENDED = 0,  // a child session ended: data is a VrnSessionNotice
  RQ_REGISTER = 11101,
  RQ_DEREGISTER = 11102,
  RQ_TRACE = 11103,
  RQ_OPEN_TRACE = 11104,
  RQ_CLOSE_TRACE = 11105,
  RQ_TRACE_ON_OFF = 11106,
  RQ_APPEND_ON_OFF = 11107,
  // 11108 has no meaning; the server reads and drops it.
  RQ_STOP_PROCESS = 11109,
  RQ_DUMP_ON_OFF = 11110,
  RQ_STOP_SERVER = 11111,  // carries no data
  RQ_DUMP_CLOSE = 11112,
  RQ_REGISTER_RUN = 11113
};

// The sender's local date and time at the moment of sending.
typedef struct VrnDateTime {
  uint8_t hours;       // 0..23
  uint8_t minutes;     // 0..59
  uint8_t seconds;     // 0..59
  uint8_t hundredths;  // 0..99
  uint8_t day;         // 1..31
  uint8_t month;       // 1..12
  uint16_t year;       // full year
  int16_t timezone;    // minutes west of UTC, daylight saving included; -1 = not set
  uint8_t weekday;     // 0 = Sunday
  uint8_t reserved;    // 0
} VrnDateTime;

#define VRN_TEXT_SIZE 2052          // bytes of TraceRequest.text, NUL included
#define VRN_TEXT_MAX (VRN_TEXT_SIZE - 1)  // longest text a request carries: 2051
#define VRN_REQUEST_SIZE 2068

// One client request. Little-endian, no padding; bytes after the text's NUL are 0.
typedef struct TraceRequest {
  VrnDateTime stamp;         // offset 0, 12 bytes
  uint32_t tid;              // offset 12: kernel thread id of the sending thread
  char text[VRN_TEXT_SIZE];  // offset 16: NUL-terminated argument, "" when none
} TraceRequest;

// Data of a code 0 element: a related child session has ended.
typedef struct VrnSessionNotice {
  uint16_t sessionId;
  uint16_t resultCode;
} VrnSessionNotice;

// Wire size of one queue element: the request word and the element's data.
#define VRN_ELEMENT_HEADER 4
#define VRN_ELEMENT_MAX (VRN_ELEMENT_HEADER + VRN_REQUEST_SIZE)

// The name of a request code ("RQ_TRACE"), or NULL for a code without a meaning.
static inline const char* VrnRequestName(uint32_t code) {
  switch (code) {
    case RQ_SESSION_ENDED: return "RQ_SESSION_ENDED";
    case RQ_REGISTER: return "RQ_REGISTER";
    case RQ_DEREGISTER: return "RQ_DEREGISTER";
    case RQ_TRACE: return "RQ_TRACE";
    case RQ_OPEN_TRACE: return "RQ_OPEN_TRACE";
    case RQ_CLOSE_TRACE: return "RQ_CLOSE_TRACE";
    case RQ_TRACE_ON_OFF: return "RQ_TRACE_ON_OFF";
    case RQ_APPEND_ON_OFF: return "RQ_APPEND_ON_OFF";
    case RQ_STOP_PROCESS: return "RQ_STOP_PROCESS";
    case RQ_DUMP_ON_OFF: return "RQ_DUMP_ON_OFF";
    case RQ_STOP_SERVER: return "RQ_STOP_SERVER";
    case RQ_DUMP_CLOSE: return "RQ_DUMP_CLOSE";
    case RQ_REGISTER_RUN: return "RQ_REGISTER_RUN";
    default: return NULL;
  }
}

#ifdef __cplusplus
}  // extern "C"
#endif

// The layout is part of the wire format: every offset is fixed.
#ifdef __cplusplus
#define VRN_STATIC_ASSERT static_assert
#else
#define VRN_STATIC_ASSERT _Static_assert
#endif
VRN_STATIC_ASSERT(sizeof(VrnDateTime) == 12, "stamp is 12 bytes");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, hours) == 0, "hours at 0");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, minutes) == 1, "minutes at 1");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, seconds) == 2, "seconds at 2");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, hundredths) == 3, "hundredths at 3");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, day) == 4, "day at 4");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, month) == 5, "month at 5");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, year) == 6, "year at 6");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, timezone) == 8, "time zone at 8");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, weekday) == 10, "weekday at 10");
VRN_STATIC_ASSERT(offsetof(VrnDateTime, reserved) == 11, "reserved at 11");
VRN_STATIC_ASSERT(offsetof(TraceRequest, stamp) == 0, "stamp at 0");
VRN_STATIC_ASSERT(offsetof(TraceRequest, tid) == 12, "tid at 12");
VRN_STATIC_ASSERT(offsetof(TraceRequest, text) == 16, "text at 16");
VRN_STATIC_ASSERT(sizeof(TraceRequest) == VRN_REQUEST_SIZE, "record is 2068 bytes");
VRN_STATIC_ASSERT(sizeof(VrnSessionNotice) == 4, "notice is 4 bytes");
#undef VRN_STATIC_ASSERT

#endif  // VRN_PROTOCOL_H
