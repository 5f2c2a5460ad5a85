// Process-wide state of the script reader. Threads of one process read their
// own scripts at the same time, and a command in any of them may switch the
// echo, so every access goes through a lock or an atomic.
#include <string.h>

#include <atomic>
#include <mutex>

#include "script_internal.h"

namespace vrn_script {

namespace {

std::mutex programNameLock;
char programName[PROGRAM_NAME_MAX + 1] = "";
std::atomic<bool> echo{true};

}  // namespace

void GetProgramName(char* out) {
  std::lock_guard<std::mutex> hold(programNameLock);
  memcpy(out, programName, sizeof programName);
}

void SetProgramName(const char* name) {
  std::lock_guard<std::mutex> hold(programNameLock);
  size_t n = name != nullptr ? strnlen(name, PROGRAM_NAME_MAX) : 0;
  if (n > 0) memcpy(programName, name, n);
  programName[n] = '\0';
}

bool EchoOn() { return echo.load(std::memory_order_relaxed); }

void SetEcho(bool on) { echo.store(on, std::memory_order_relaxed); }

}  // namespace vrn_script
