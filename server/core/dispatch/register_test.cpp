#include "register_test.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "program.h"
#include "settings.h"
#include "tone.h"

namespace {

constexpr size_t COMMAND_LINE_MAX = 127;
const char REGTEST_FILE[] = "regtest.cmd";

// The command file's process (and group) id while one runs, else 0.
std::atomic<pid_t> runningCommand{0};

std::string RegisterTestPath(const ServerSettings& s) {
  std::string dir = s.homeDirectory;
  if (dir.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) dir = cwd;
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + REGTEST_FILE;
}

}  // namespace

void KillRunningCommand() {
  pid_t pid = runningCommand.load();
  if (pid > 0) kill(-pid, SIGKILL);
}

void RunRegisterTest(const char* argument, const char* traceFileName,
                     const ServerSettings& settings) {
  if (!argument) argument = "";
  if (!traceFileName) traceFileName = "";
  // The command line the user's file sees: "regtest.cmd ARGUMENT FILENAME".
  size_t length = strlen(REGTEST_FILE) + 1 + strlen(argument) + 1 + strlen(traceFileName);
  if (length > COMMAND_LINE_MAX) {
    Alarm(ALARM_WARNING);
    return;
  }
  const std::string path = RegisterTestPath(settings);

  const char* const argv[] = {"/bin/sh", path.c_str(), argument, traceFileName, nullptr};
  ProgramIo io;  // input from /dev/null, output the server's, a group of its own
  pid_t pid = 0;
  if (StartProgram(argv, io, &pid) != 0) return;
  runningCommand.store(pid);
  WaitProgram(pid, -1);
  runningCommand.store(0);
}
