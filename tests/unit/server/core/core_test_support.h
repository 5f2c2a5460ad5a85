// Helpers shared by the core tests: settings with the system's defaults and
// small registry set-ups.
#ifndef VRN_TESTS_CORE_TEST_SUPPORT_H
#define VRN_TESTS_CORE_TEST_SUPPORT_H

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "registry.h"
#include "settings.h"

namespace coretest {

template <std::size_t N>
void Set(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

// The defaults of the templates and switches, without profile or home directory.
inline ServerSettings TestSettings() {
  ServerSettings s = InitialSettings();
  Set(s.format, "$N ($P:$T) [$I] > $M");
  Set(s.dateFormat, "YY.MM.DD");
  Set(s.timeFormat, "hh.mm.ss.tt");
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
