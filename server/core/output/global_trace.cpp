#include "global_trace.h"

#include <memory>

#include "settings.h"
#include "trace_files.h"
#include "window_iface.h"

namespace {

void Announce() { Window().postGlobalTraceChanged(Window().context); }

// Both switch directions; true when the state changed.
bool SwitchOn(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  {
    MutexLock lock(&out.globalTraceMutex);
    if (out.globalTraceOn) return false;
    if (out.globalTraceFile != 0) {
      out.globalTraceOn = true;
      return true;
    }
  }
  // Only operations that hold RegistryMutex change the state, so it is still
  // closed when the open returns.
  const std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  FileHandle handle = OpenTraceFile(out, settings->traceName, settings->traceAppend != 0);
  if (handle == 0) return false;
  MutexLock lock(&out.globalTraceMutex);
  out.globalTraceFile = handle;
  out.globalTraceOn = true;
  return true;
}

bool SwitchOff(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  MutexLock lock(&out.globalTraceMutex);
  if (!out.globalTraceOn) return false;
  out.globalTraceOn = false;  // the file stays open
  return true;
}

// Takes the handle away (tracing off) and returns it; 0 when none was open.
FileHandle TakeHandle(TraceOutput& out) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  MutexLock lock(&out.globalTraceMutex);
  FileHandle handle = out.globalTraceFile;
  out.globalTraceFile = 0;
  out.globalTraceOn = false;
  return handle;
}

}  // namespace

void SetGlobalTrace(TraceOutput& out, bool on) {
  bool changed;
  {
    MutexLock hold(&RegistryMutex);
    changed = on ? SwitchOn(out) : SwitchOff(out);
  }
  if (changed) Announce();
}

void SwitchGlobalTrace(TraceOutput& out) {
  bool changed;
  {
    MutexLock hold(&RegistryMutex);
    changed = SwitchOff(out) || SwitchOn(out);
  }
  if (changed) Announce();
}

void CloseGlobalTrace(TraceOutput& out) {
  {
    MutexLock hold(&RegistryMutex);
    FileHandle handle = TakeHandle(out);
    if (handle != 0) CloseTraceFile(out, handle, CurrentSettings()->traceName, true);
  }
  Announce();
}

void CloseGlobalTraceForExit(TraceOutput& out) {
  {
    MutexLock hold(&RegistryMutex);
    if (!GetGlobalTrace(out).globalTraceOn) return;
    AbandonTraceFile(out, TakeHandle(out));
  }
  Announce();
}
