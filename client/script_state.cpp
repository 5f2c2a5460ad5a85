// The script reader's process-wide settings, gClient.script. Threads of one
// process read their own scripts at the same time, and a command in any of
// them may switch the echo.
#include <string.h>

#include "client_state.h"
#include "script_internal.h"

namespace vrn_script {

void GetProgramName(char* out) {
  ScriptSettings& script = gClient.script;
  MutexLock hold(&script.lock);
  memcpy(out, script.programName, sizeof script.programName);
}

void SetProgramName(const char* name) {
  ScriptSettings& script = gClient.script;
  size_t n = name != nullptr ? strnlen(name, PROGRAM_NAME_MAX) : 0;
  MutexLock hold(&script.lock);
  if (n > 0) memcpy(script.programName, name, n);
  script.programName[n] = '\0';
}

bool EchoOn() { return gClient.script.echo.load(std::memory_order_relaxed); }

void SetEcho(bool on) { gClient.script.echo.store(on, std::memory_order_relaxed); }

}  // namespace vrn_script
