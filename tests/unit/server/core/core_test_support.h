// Helpers of the core's unit tests: their settings and small registry set-ups.
#ifndef VRN_TESTS_CORE_TEST_SUPPORT_H
#define VRN_TESTS_CORE_TEST_SUPPORT_H

#include "registry.h"
#include "settings.h"
#include "test_settings.h"

namespace coretest {

// TestSettings() with no line going anywhere by default: no fallback of
// unregistered threads, no copies in the global file, nothing shown.
inline ServerSettings TestSettings() {
  ServerSettings s = ::TestSettings();
  s.traceProcess = 0;
  s.traceProcTid1 = 0;
  s.traceDump = 0;
  s.traceWatch = 0;
  return s;
}

inline int AddThread(uint32_t pid, uint32_t tid, const char* name) {
  MutexLock lock(&RegistryMutex);
  return AppendThread(NewTraceEntry(pid, tid, name));
}

inline int AddProcess(uint32_t pid, const char* name) {
  MutexLock lock(&RegistryMutex);
  return AppendProcess(NewTraceEntry(pid, 0, name));
}

}  // namespace coretest

#endif  // VRN_TESTS_CORE_TEST_SUPPORT_H
