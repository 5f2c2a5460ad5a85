// The test script reader: opens scripts, delivers their action lines with the
// command lines already carried out, and splits action lines.
#include <string.h>

#include <new>

#include "files.h"
#include "script_internal.h"
#include "script_parse.h"
#include "send_request.h"
#include "tone.h"
#include "vrn.h"

using vrn_script::LINE_SIZE;

namespace {

// The echo of a script line: a trace message that the server knows for one.
void Echo(const char* format, ...) VRN_PRINTF(1, 2);
void Echo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SendFormattedTrace(VRN_RECORD_ECHO, VRN_MAX_TRACE, format, args);
  va_end(args);
}

}  // namespace

// The public header states the reader's line limit under its own name.
static_assert(VRN_SCRIPT_LINE_MAX == vrn_script::LINE_MAX_CHARS,
              "vrn.h's VRN_SCRIPT_LINE_MAX is the script reader's LINE_MAX_CHARS");
static_assert(VRN_SCRIPT_LINE_SIZE == vrn_script::LINE_SIZE, "and the buffer size with its NUL");

extern "C" {

ScriptFile* VrnInitTest(int argc, char* argv[]) {
  // Stored before the script is opened, because :REGNAME and :TRACEAUTO without a word of their
  // own derive a name from it.
  vrn_script::SetProgramName(argc > 0 && argv != nullptr ? argv[0] : "");
  if (argc < 2 || argv == nullptr) {
    Beep(440, 1500);
    return nullptr;
  }
  ScriptFile* script = VrnOpenScriptFile(argv[1]);
  if (script == nullptr) VrnStopProcess();
  return script;
}

ScriptFile* VrnOpenScriptFile(const char* fileName) {
  if (fileName == nullptr) fileName = "";
  FileHandle file = FileReset(fileName);
  // Allocated only once the file is open, so one null check covers both failures and the handle is
  // closed when just the allocation failed.
  ScriptFile* script = file != 0 ? new (std::nothrow) ScriptFile : nullptr;
  if (script == nullptr) {
    if (file != 0) FileClose(file);
    VrnWriteTrace("%s (----) I/O EROR %u cannot open file", fileName, 9999u);
    return nullptr;
  }
  script->file = file;
  script->lineNumber = 0;
  const char* base = strrchr(fileName, '/');
  base = base != nullptr ? base + 1 : fileName;
  size_t n = strnlen(base, sizeof script->baseName - 1);
  memcpy(script->baseName, base, n);
  script->baseName[n] = '\0';
  return script;
}

unsigned short VrnReadScriptLine(ScriptFile* script, char* line) {
  if (script == nullptr || line == nullptr) return VRN_SCRIPT_READ_ERROR;
  char read[LINE_SIZE];
  for (;;) {
    int rc = FileReadLn(script->file, read, sizeof read);
    if (rc == FILE_EOF) return VRN_SCRIPT_END;
    if (rc != FILE_OK) {
      VrnWriteTrace("%s (%04u) I/O ERROR %u reading file", script->baseName,
                    static_cast<unsigned>(static_cast<uint16_t>(script->lineNumber + 1)),
                    static_cast<unsigned>(rc));
      return VRN_SCRIPT_READ_ERROR;
    }
    ++script->lineNumber;
    if (read[0] == '\0') continue;
    if (vrn_script::EchoOn()) {
      Echo("%s (%04u) %s", script->baseName, static_cast<unsigned>(script->lineNumber), read);
    }
    size_t start = 0;
    switch (vrn_script::ClassifyLine(read, &start)) {
      case vrn_script::LineKind::COMMENT:
        continue;
      case vrn_script::LineKind::COMMAND:
        vrn_script::RunCommand(script, read + start);
        continue;
      case vrn_script::LineKind::ACTION:
        // Leading white space is indentation, as before a comment or a command:
        // kept, a tab would hide the function identifier. A line of white space
        // only is blank.
        if (vrn_script::BuildActionLine(read + start, line) != 0) return VRN_SCRIPT_OK;
        continue;
    }
  }
}

void VrnCloseScript(ScriptFile* script) {
  if (script == nullptr) return;
  FileClose(script->file);
  delete script;
}

// Takes the number off the front and leaves the parameters in the same buffer: "12,abc,5" returns
// 12 and leaves "abc,5". Text between the digits and the first comma is dropped. On failure the
// line is unchanged.
unsigned short VrnGetFunctionNum(ScriptFile* script, char* line) {
  uint16_t num = 0;
  if (line == nullptr || !vrn_script::ParseFunctionNum(line, &num)) {
    if (script != nullptr) {
      VrnWriteTrace("%s (%04u) ERROR : No function identifier at start of script line",
                    script->baseName, static_cast<unsigned>(script->lineNumber));
    }
    return VRN_SCRIPT_NO_FUNCTION;
  }
  const char* comma = strchr(line, ',');
  if (comma == nullptr) {
    line[0] = '\0';
  } else {
    // Source and destination overlap, hence memmove; the extra byte moves the terminator along.
    memmove(line, comma + 1, strlen(comma + 1) + 1);
  }
  return num;
}

unsigned short VrnRegisterFunction(ScriptFile* script, unsigned short expected, char* params,
                                   char* slots[VRN_SCRIPT_PARAM_SLOTS]) {
  int count = 0;
  // A null text or array counts as zero parameters, which succeeds when none are expected. On a
  // mismatch the slots still hold what was split.
  if (params != nullptr && slots != nullptr) count = vrn_script::SplitParams(params, slots);
  if (count == expected) return VRN_SCRIPT_OK;
  if (script != nullptr) {
    VrnWriteTrace("%s (%04u) ERROR : Wrong number of parameters, %u requested %u returned.",
                  script->baseName, static_cast<unsigned>(script->lineNumber),
                  static_cast<unsigned>(expected), static_cast<unsigned>(count));
  }
  return VRN_SCRIPT_WRONG_COUNT;
}

}  // extern "C"
