#include "global_trace.h"

#include <atomic>
#include <memory>

#include "settings.h"
#include "trace_files.h"
#include "window_iface.h"

Mutex globalTraceMutex;

namespace {

FileHandle globalTraceFile GUARDED_BY(globalTraceMutex) = 0;
bool globalTraceOn GUARDED_BY(globalTraceMutex) = false;

std::atomic<GlobalWriteHook> writeHook{nullptr};
std::atomic<void*> writeHookContext{nullptr};

void Announce() { Window().postGlobalTraceChanged(Window().context); }

// Both switch directions; true when the state changed.
bool SwitchOn() EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  {
    MutexLock lock(&globalTraceMutex);
    if (globalTraceOn) return false;
    if (globalTraceFile != 0) {
      globalTraceOn = true;
      return true;
    }
  }
  // Only operations that hold RegistryMutex change the state, so it is still
  // closed when the open returns.
  const std::shared_ptr<const ServerSettings> settings = CurrentSettings();
  FileHandle handle = OpenTraceFile(settings->traceName, settings->traceAppend != 0);
  if (handle == 0) return false;
  MutexLock lock(&globalTraceMutex);
  globalTraceFile = handle;
  globalTraceOn = true;
  return true;
}

bool SwitchOff() EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  MutexLock lock(&globalTraceMutex);
  if (!globalTraceOn) return false;
  globalTraceOn = false;  // the file stays open
  return true;
}

// Takes the handle away (tracing off) and returns it; 0 when none was open.
FileHandle TakeHandle() EXCLUSIVE_LOCKS_REQUIRED(RegistryMutex) {
  MutexLock lock(&globalTraceMutex);
  FileHandle handle = globalTraceFile;
  globalTraceFile = 0;
  globalTraceOn = false;
  return handle;
}

}  // namespace

GlobalTraceState GetGlobalTrace() {
  MutexLock lock(&globalTraceMutex);
  return GlobalTraceState{globalTraceFile, globalTraceOn};
}

void SetGlobalTrace(bool on) {
  bool changed;
  {
    MutexLock hold(&RegistryMutex);
    changed = on ? SwitchOn() : SwitchOff();
  }
  if (changed) Announce();
}

void SwitchGlobalTrace() {
  bool changed;
  {
    MutexLock hold(&RegistryMutex);
    changed = SwitchOff() || SwitchOn();
  }
  if (changed) Announce();
}

void CloseGlobalTrace() {
  {
    MutexLock hold(&RegistryMutex);
    FileHandle handle = TakeHandle();
    if (handle != 0) CloseTraceFile(handle, CurrentSettings()->traceName, true);
  }
  Announce();
}

void CloseGlobalTraceForExit() {
  {
    MutexLock hold(&RegistryMutex);
    if (!GetGlobalTrace().globalTraceOn) return;
    AbandonTraceFile(TakeHandle());
  }
  Announce();
}

bool WriteGlobalTraceLine(const char* line) {
  MutexLock lock(&globalTraceMutex);
  if (!globalTraceOn || globalTraceFile == 0) return false;
  if (GlobalWriteHook hook = writeHook.load()) hook(writeHookContext.load());
  WriteTraceFileLine(globalTraceFile, line != nullptr ? line : "");
  return true;
}

FileHandle GlobalTraceHandle() { return GetGlobalTrace().globalTraceFile; }

void GlobalTraceLetGo(FileHandle handle) {
  bool changed = false;
  {
    MutexLock lock(&globalTraceMutex);
    if (handle != 0 && globalTraceFile == handle) {
      globalTraceFile = 0;
      globalTraceOn = false;
      changed = true;
    }
  }
  if (changed) Announce();
}

void SetGlobalWriteHook(GlobalWriteHook hook, void* context) {
  writeHookContext.store(context);
  writeHook.store(hook);
}
