// Helpers of the core's unit tests: their settings and small registry set-ups.
#ifndef VRN_TESTS_CORE_TEST_SUPPORT_H
#define VRN_TESTS_CORE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "recording_window.h"
#include "registry.h"
#include "scratch_dir.h"
#include "settings.h"
#include "test_files.h"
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

// A fresh folder for the running test case below `folder`, holding the
// header file `header` and the footer file `footer`; `settings` gets TestSettings()
// with them and "global.trc" there as the global trace file. The folder, with
// its trailing "/"; "" when it cannot be made.
inline std::string TemplateFolder(const std::string& folder, const std::string& header,
                                  const std::string& footer, ServerSettings* settings) {
  const std::string dir =
      ScratchDir(folder + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  if (dir.empty()) return dir;
  WriteFile(dir + "header.hdr", header);
  WriteFile(dir + "footer.ftr", footer);
  *settings = TestSettings();
  SetText(settings->header, dir + "header.hdr");
  SetText(settings->footer, dir + "footer.ftr");
  SetText(settings->traceName, dir + "global.trc");
  return dir;
}

inline int AddThread(Registry& registry, uint32_t pid, uint32_t tid, const char* name) {
  MutexLock lock(&RegistryMutex);
  return AppendThread(registry, NewTraceEntry(pid, tid, name));
}

inline int AddProcess(Registry& registry, uint32_t pid, const char* name) {
  MutexLock lock(&RegistryMutex);
  return AppendProcess(registry, NewTraceEntry(pid, 0, name));
}

}  // namespace coretest

#endif  // VRN_TESTS_CORE_TEST_SUPPORT_H
