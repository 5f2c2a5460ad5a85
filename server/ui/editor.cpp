#include "editor.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "headless.h"
#include "session.h"

namespace {

// Looks a program up as a shell would: a name with a slash is tested as a path, any other in each
// PATH directory in turn, and an empty PATH entry means the current directory.
bool OnPath(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(full.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// For "-n %s" and the name my file.txt this gives -n "my file.txt"; a name without blanks, or one
// that already holds a double quote, goes in unchanged.
std::string EditorParameters(const std::string& invocation, const std::string& fileName) {
  const std::size_t at = invocation.find("%s");
  if (at == std::string::npos) return invocation;
  std::string name = fileName;
  if (name.find_first_of(" \t") != std::string::npos && name.find('"') == std::string::npos)
    name = "\"" + name + "\"";
  return invocation.substr(0, at) + name + invocation.substr(at + 2);
}

void StartEditor(const char* editor, const char* invocation, const char* fileName) {
  const std::string params = EditorParameters(invocation ? invocation : "", fileName ? fileName : "");
  uint32_t sessionId = 0;
  pid_t pid = 0;
  SessionStart(editor ? editor : "", params.c_str(), false, &sessionId, &pid);
}

std::string TerminalProgram() {
  const char* fromEnv = std::getenv("TERMINAL");
  // The value is looked up whole, so options in it would count as part of the program name.
  if (fromEnv && OnPath(fromEnv)) return fromEnv;
  if (OnPath("x-terminal-emulator")) return "x-terminal-emulator";
  if (OnPath("xterm")) return "xterm";
  return "";
}

void StartTerminalWindow() {
  // Checked first, because a terminal program could not open its window without a display.
  if (IsHeadless()) {
    std::fprintf(stderr, "Varnel/2: no display, so no terminal window is opened\n");
    return;
  }
  const std::string program = TerminalProgram();
  if (program.empty()) {
    std::fprintf(stderr, "Varnel/2: no terminal program found ($TERMINAL, x-terminal-emulator, xterm)\n");
    return;
  }
  uint32_t sessionId = 0;
  pid_t pid = 0;
  // The session number and process id are only filled in for the call; nothing here keeps them.
  if (SessionStart(program.c_str(), "", false, &sessionId, &pid) != 0)
    std::fprintf(stderr, "Varnel/2: %s could not be started\n", program.c_str());
}
