// Inside of the test script reader: the open script and the settings that all
// threads of a process share (program name, echo flag: gClient.script).
#ifndef VRN_CLIENT_SCRIPT_INTERNAL_H
#define VRN_CLIENT_SCRIPT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "client_state.h"
#include "files.h"

// One open test script, owned by the caller from VrnOpenScriptFile until
// VrnCloseScript.
struct ScriptFile {
  FileHandle file = 0;
  uint16_t lineNumber = 0;  // lines read so far; the line being handled
  char baseName[258] = {};  // the file name without its directory
};

namespace vrn_script {

// The first argument given to VrnInitTest, cut to PROGRAM_NAME_MAX characters.
// Copies it into `out` (at least PROGRAM_NAME_MAX + 1 bytes); "" before any call.
void GetProgramName(char* out) LOCKS_EXCLUDED(gClient.script.lock);
void SetProgramName(const char* name) LOCKS_EXCLUDED(gClient.script.lock);

bool EchoOn();
void SetEcho(bool on);

// Carries out the command line `text` (from its ":" on, changed in place).
void RunCommand(const ScriptFile* script, char* text);

}  // namespace vrn_script

#endif  // VRN_CLIENT_SCRIPT_INTERNAL_H
