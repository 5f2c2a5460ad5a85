#include "global_trace.h"

#include <memory>
#include <string>

#include "settings.h"
#include "trace_files.h"
#include "window_iface.h"

namespace {

void Announce() { Window().postGlobalTraceChanged(Window().context); }

// Both switch directions; true when the state changed.
bool SwitchOn(FileHold& hold) EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  TraceOutput& out = hold.out;
  {
    MutexLock lock(&out.globalTraceMutex);
    if (out.globalTraceOn) return false;
    if (out.globalTraceFile != 0) {
      out.globalTraceOn = true;
      return true;
    }
  }
  // The file is opened under the name "TRACE NAME" has now; it keeps that
  // name until it is closed, whatever the setting becomes meanwhile.
  const std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  const std::string name = settings->traceName;
  bool opened = false;
  FileHandle handle = OpenTraceFile(hold, name.c_str(), settings->traceAppend != 0, &opened);
  if (handle == 0) return false;
  bool stored = false;
  {
    MutexLock lock(&out.globalTraceMutex);
    // Another switch may have opened the file (under another name) while
    // this one opened its own.
    if (out.globalTraceFile == 0) {
      out.globalTraceFile = handle;
      stored = true;
    }
    out.globalTraceOn = true;
  }
  if (!stored && opened) CloseTraceFile(hold, handle, name.c_str(), false);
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
    FileHold hold(out);
    changed = on ? SwitchOn(hold) : SwitchOff(out);
  }
  if (changed) Announce();
}

void SwitchGlobalTrace(TraceOutput& out) {
  bool changed;
  {
    FileHold hold(out);
    changed = SwitchOff(out) || SwitchOn(hold);
  }
  if (changed) Announce();
}

void CloseGlobalTrace(TraceOutput& out) {
  {
    FileHold hold(out);
    // By the name it was opened with: its footer names that file, and the
    // entries that share it are those naming it.
    const std::string name = GlobalTraceFileName(out);
    FileHandle handle = TakeHandle(out);
    if (handle != 0) CloseTraceFile(hold, handle, name.c_str(), true);
  }
  Announce();
}

void CloseGlobalTraceForExit(TraceOutput& out) {
  {
    FileHold hold(out);
    if (!GetGlobalTrace(out).globalTraceOn) return;
    AbandonTraceFile(hold, TakeHandle(out));
  }
  Announce();
}
