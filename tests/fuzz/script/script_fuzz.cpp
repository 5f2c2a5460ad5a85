// libFuzzer target: arbitrary bytes as a test script, read to its end with every
// delivered line split as a test program splits it. The runtime directory is
// made unusable, so commands that would reach or start a server fail at once.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "vrn.h"

namespace {

int scriptFd = -1;
char scriptPath[64];

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A regular file where a directory is expected: nothing is created or opened.
  setenv("VRN_RUNTIME_DIR", "/dev/null", 1);
  setenv("VRN_TONE_LOG", "/dev/null", 1);
  scriptFd = memfd_create("script", 0);
  snprintf(scriptPath, sizeof scriptPath, "/proc/self/fd/%d", scriptFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(scriptFd, 0) != 0) return 0;
  if (size > 0 && pwrite(scriptFd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char program[] = "/x/fuzz/PROG.EXE";
  char* argv[] = {program, scriptPath, nullptr};
  ScriptFile* script = VrnInitTest(2, argv);
  Check(script != nullptr, "script opens");
  static char line[VRN_SCRIPT_LINE_SIZE + 16];
  unsigned short rc;
  unsigned expected = size > 0 ? data[0] % 24 : 0;
  while ((rc = VrnReadScriptLine(script, line)) == VRN_SCRIPT_OK) {
    size_t length = strlen(line);
    Check(length > 0 && length <= VRN_SCRIPT_LINE_MAX, "line length");
    Check(strchr(line, '"') == nullptr, "no quotes left");
    char before[sizeof line];
    memcpy(before, line, sizeof line);
    if (VrnGetFunctionNum(script, line) == VRN_SCRIPT_NO_FUNCTION && (before[0] < '0' || before[0] > '9')) {
      Check(strcmp(before, line) == 0, "line unchanged without identifier");
      continue;
    }
    char* slots[VRN_SCRIPT_PARAM_SLOTS + 1];
    char guard[] = "guard";
    slots[VRN_SCRIPT_PARAM_SLOTS] = guard;
    bool empty = line[0] == '\0';
    VrnRegisterFunction(script, static_cast<unsigned short>(expected), line, slots);
    Check(slots[VRN_SCRIPT_PARAM_SLOTS] == guard, "at most 21 slots written");
    if (!empty) {
      int n = 0;
      while (n < VRN_SCRIPT_PARAM_SLOTS && slots[n] != nullptr) {
        Check(slots[n][0] != '\0' && strchr(slots[n], ',') == nullptr, "parameter");
        ++n;
      }
      Check(n <= VRN_SCRIPT_MAX_PARAMS, "at most 20 parameters");
    }
  }
  Check(rc == VRN_SCRIPT_END, "the script ends");
  VrnCloseScript(script);
  return 0;
}
