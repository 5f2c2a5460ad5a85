// The exported trace functions of libkvl_vrn.
#include <stdarg.h>

#include <new>

#include "client_internal.h"
#include "client_state.h"
#include "event_sem.h"
#include "include/vrn.h"
#include "send_request.h"
#include "spawn_detached.h"
#include "tone.h"

namespace {

constexpr int READY_WAIT_MS = 12000;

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

void StartServer(char language) {
  char option[3] = {'-', language, '\0'};
  const char* const argv[] = {"vrnserv", option, nullptr};
  // A server that does not come up shows as the wait's time-out.
  (void)SpawnDetached("vrnserv", argv);
}

void DiscardSem(EventSem* sem) {
  EventSemClose(sem);
  delete sem;
}

VRN_BOOL SendSwitch(uint32_t code, const char* text) {
  return SendRequest(code, text) ? TRUE : FALSE;
}

}  // namespace

VRN_BOOL VrnInitProcess(const char* name, char language) {
  EventSem* sem = new (std::nothrow) EventSem;
  if (sem == nullptr) {
    SignalNoSemaphore();
    return FALSE;
  }
  if (EventSemOpen(VRN_SEM_NAME, sem) != SEM_OK) {
    int rc = EventSemCreate(VRN_SEM_NAME, sem);
    if (rc == SEM_EXISTS) {
      // Another program created it a moment ago and starts the server:
      // wait for that one.
      rc = EventSemOpen(VRN_SEM_NAME, sem);
    } else if (rc == SEM_OK) {
      StartServer(language);
    }
    if (rc != SEM_OK) {
      delete sem;
      SignalNoSemaphore();
      return FALSE;
    }
  }
  // Also when the semaphore existed: its server may still be starting.
  if (EventSemWait(sem, READY_WAIT_MS) != SEM_OK) {
    DiscardSem(sem);
    SignalNotReady();
    return FALSE;
  }
  if (ClientConnect() != QUEUE_OK) {
    DiscardSem(sem);
    SignalNoQueue();
    return FALSE;
  }
  KeepReadySem(sem);
  return VrnRegisterProcess(name);
}

VRN_BOOL VrnRegisterProcess(const char* name) {
  if (ClientConnect() != QUEUE_OK) return FALSE;
  if (!SendRequest(RQ_REGISTER, name)) return FALSE;
  gRegistrations.fetch_add(1, std::memory_order_relaxed);
  return TRUE;
}

void VrnWriteTraceV(const char* format, va_list args) {
  if (ClientConnect() != QUEUE_OK) return;
  TraceRequest rq;
  StampRequest(&rq);
  FormatRequestText(&rq, VRN_MAX_TRACE, format, args);
  SendRecord(RQ_TRACE, &rq);
}

void VrnWriteTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VrnWriteTraceV(format, args);
  va_end(args);
}

VRN_BOOL VrnWriteString(const char* text) {
  if (ClientConnect() != QUEUE_OK) return FALSE;
  return SendRequest(RQ_TRACE, text) ? TRUE : FALSE;
}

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
  if (!ClientIsConnected()) return gRegistrations.load(std::memory_order_relaxed);
  SendRequest(RQ_DEREGISTER, "");
  uint16_t before = gRegistrations.fetch_sub(1, std::memory_order_relaxed);
  return static_cast<uint16_t>(before - 1);
}

int VrnStopProcess(void) {
  Connection* c = AcquireConnection();
  if (c == nullptr) return SEM_FAILED;
  ReleaseConnection(c);
  SendRequest(RQ_STOP_PROCESS, "");
  gRegistrations.store(0, std::memory_order_relaxed);
  DropConnection(c);
  EventSem* sem = TakeReadySem();
  if (sem == nullptr) {
    // Connected without VrnInitProcess: there is no handle to close, and the
    // close says so.
    EventSem none;
    return EventSemClose(&none);
  }
  int status = EventSemClose(sem);
  delete sem;
  return status;
}
