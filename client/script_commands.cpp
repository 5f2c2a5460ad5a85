// The colon commands of test scripts. Each one turns into a call of the trace
// API; a command that lacks its word does nothing.
#include <stdio.h>
#include <string.h>

#include "files.h"
#include "script_internal.h"
#include "script_parse.h"
#include "send_request.h"
#include "vrn.h"
#include "vrn_protocol.h"

namespace vrn_script {

namespace {

constexpr size_t PATH_SIZE = 256;

struct Command {
  const char* word;
  void (*run)(char** words, int count);
};

void RegName(char** words, int count) {
  char language = count > 2 ? words[2][0] : 'E';
  if (count > 1) {
    VrnInitProcess(words[1], language);
    return;
  }
  char program[PROGRAM_NAME_MAX + 1];
  GetProgramName(program);
  char name[PROGRAM_NAME_MAX + 1];
  snprintf(name, sizeof name, "%s", FileJustFileName(program));
  char* dot = strchr(name, '.');
  if (dot != nullptr) *dot = '\0';
  VrnInitProcess(name, language);
}

void TraceTo(char** words, int count) {
  if (count < 2) return;
  char full[PATH_SIZE];
  if (FileGetFullPath(words[1], full, sizeof full) != 0) SendOpenTrace(full);
}

void TraceAuto(char** words, int count) {
  char pattern[PATH_SIZE];
  if (count > 1) {
    // A pattern that does not fit would name another file: nothing is opened.
    if (strlen(words[1]) >= sizeof pattern) return;
    memcpy(pattern, words[1], strlen(words[1]) + 1);
  } else {
    GetProgramName(pattern);
    // The extension is replaced, not kept: a trace file must never be named
    // like the program itself.
    char* file = const_cast<char*>(FileJustFileName(pattern));
    char* dot = strrchr(file, '.');
    if (dot != nullptr) *dot = '\0';
    FileForceDefaultExtension(pattern, sizeof pattern, "???");
  }
  // The server works in its own home directory, so it must get an absolute name,
  // and the name is made unique where the file will be created.
  char unique[PATH_SIZE];
  if (FileGetFullPath(pattern, unique, sizeof unique) == 0) return;
  if (FileUniqueName(unique) == 0) return;
  SendOpenTrace(unique);
}

void RegisterRun(char** words, int count) {
  // Sent while connected only, as every request but the connecting ones.
  if (count > 1) SendRequest(RQ_REGISTER_RUN, words[1]);
}

void GlobalTraceOn(char**, int) { VrnDumpOnOff("TRUE"); }
void GlobalTraceOff(char**, int) { VrnDumpOnOff("FALSE"); }
void GlobalTraceClose(char**, int) { VrnDumpClose(); }
void TraceOn(char**, int) { VrnTraceOnOff("TRUE"); }
void TraceOff(char**, int) { VrnTraceOnOff("FALSE"); }
void TraceApp(char**, int) { VrnAppendOnOff("TRUE"); }
void NoTraceScript(char**, int) { SetEcho(false); }
void TraceScript(char**, int) { SetEcho(true); }

const Command COMMANDS[] = {
    {":REGNAME", RegName},
    {":TRACETO", TraceTo},
    {":TRACEAUTO", TraceAuto},
    {":REGISTERRUN", RegisterRun},
    {":GLOBALTRACEON", GlobalTraceOn},
    {":GLOBALTRACEOFF", GlobalTraceOff},
    {":GLOBALTRACECLOSE", GlobalTraceClose},
    {":TRACEON", TraceOn},
    {":TRACEOFF", TraceOff},
    {":TRACEAPP", TraceApp},
    {":NOTRACESCRIPT", NoTraceScript},
    {":TRACESCRIPT", TraceScript},
};

}  // namespace

void RunCommand(const ScriptFile* script, char* text) {
  char* words[MAX_WORDS];
  int count = SplitWords(text, words, MAX_WORDS);
  if (count > 0) {
    for (const Command& command : COMMANDS) {
      if (strcmp(words[0], command.word) == 0) {
        command.run(words, count);
        return;
      }
    }
  }
  VrnWriteTrace("%s (%04u) ERROR : Invalid command in script file", script->baseName,
                static_cast<unsigned>(script->lineNumber));
}

}  // namespace vrn_script
