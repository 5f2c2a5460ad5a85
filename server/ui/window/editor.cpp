#include "editor.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "headless.h"
#include "registration.h"
#include "session.h"

namespace {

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

std::string EditorParameters(const std::string& invocation, const std::string& fileName) {
  const std::size_t at = invocation.find("%s");
  if (at == std::string::npos) return invocation;
  std::string name = fileName;
  if (name.find_first_of(" \t") != std::string::npos && name.find('"') == std::string::npos)
    name = "\"" + name + "\"";
  return invocation.substr(0, at) + name + invocation.substr(at + 2);
}

std::string QuoteParameter(const std::string& text) {
  // Backslashes at the end stay outside the quotes, where no quote follows
  // them that they could make literal.
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\\') --end;
  std::string quoted = "\"";
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '"') quoted += '\\';
    quoted += text[i];
  }
  return quoted + "\"" + text.substr(end);
}

EditorStart StartEditor(const char* editor, const char* invocation, const char* fileName) {
  EditorStart result;
  const std::string file = fileName ? fileName : "";
  const std::string configured = editor ? editor : "";
  // Starts `program`; on failure notes `what` and why.
  // A full session table ends the attempts: the rest would fail alike.
  auto attempt = [&](const std::string& what, const std::string& program, const std::string& params) {
    int rc = 0;
    if (StartSession(ServerRegistry(), program.c_str(), params.c_str(), "", 0, &rc)) {
      result.started = true;
      result.program = program;
      return true;
    }
    if (rc == SESSION_TABLE_FULL) {
      result.tableFull = true;
      return true;
    }
    result.tried += what + ": " + program + " could not be started (" + std::strerror(rc) + ")\n";
    return false;
  };
  // A command from the environment: its first word is the program, the rest
  // its options, then the file.
  auto fromEnvironment = [&](const char* variable, const std::string& what,
                             const std::string& prefix) -> bool {
    const char* value = std::getenv(variable);
    const std::vector<std::string> words = SplitSessionParameters(value ? value : "");
    if (words.empty()) {
      result.tried += what + ": not set\n";
      return false;
    }
    if (!OnPath(words[0])) {
      result.tried += what + ": " + words[0] + " not found\n";
      return false;
    }
    std::string params;
    for (std::size_t i = 1; i < words.size(); ++i) params += QuoteParameter(words[i]) + " ";
    params += QuoteParameter(file);
    if (prefix.empty()) return attempt(what, words[0], params);
    const std::string terminal = TerminalProgram();
    if (terminal.empty()) {
      result.tried += what + ": no terminal program ($TERMINAL, x-terminal-emulator, xterm)\n";
      return false;
    }
    return attempt(what, terminal, prefix + QuoteParameter(words[0]) + " " + params);
  };

  const std::string setting = "\"" + configured + "\" (the Editor setting)";
  if (OnPath(configured)) {
    if (attempt(setting, configured, EditorParameters(invocation ? invocation : "", file))) return result;
  } else {
    result.tried += setting + ": not found\n";
  }
  if (fromEnvironment("VISUAL", "$VISUAL", "")) return result;
  if (fromEnvironment("EDITOR", "$EDITOR in a terminal", "-e ")) return result;
  if (OnPath("xdg-open")) {
    attempt("xdg-open", "xdg-open", QuoteParameter(file));
  } else {
    result.tried += "xdg-open: not found\n";
  }
  return result;
}

std::string EditorFailureText(const std::string& fileName, const EditorStart& result) {
  return "No editor could be started for " + fileName + ".\n\nTried:\n" + result.tried +
         "\nSet the editor on the Editor page of Default settings (F7), or set VISUAL or EDITOR "
         "in the server's environment.";
}

std::string TerminalProgram() {
  const char* fromEnv = std::getenv("TERMINAL");
  if (fromEnv && OnPath(fromEnv)) return fromEnv;
  if (OnPath("x-terminal-emulator")) return "x-terminal-emulator";
  if (OnPath("xterm")) return "xterm";
  return "";
}

EditorStart StartTerminalWindow() {
  EditorStart result;
  if (IsHeadless()) {
    result.tried = "no display: a terminal window needs one\n";
    return result;
  }
  const std::string program = TerminalProgram();
  if (program.empty()) {
    result.tried = "no terminal program found ($TERMINAL, x-terminal-emulator, xterm)\n";
    return result;
  }
  uint32_t sessionId = 0;
  pid_t pid = 0;
  const int rc = SessionStart(program.c_str(), "", false, &sessionId, &pid);
  if (rc != 0) {
    result.tried = program + " could not be started (" + std::strerror(rc) + ")\n";
    return result;
  }
  result.started = true;
  result.program = program;
  return result;
}

std::string TerminalFailureText(const EditorStart& result) {
  return "No terminal window could be started.\n\nTried:\n" + result.tried +
         "\nSet TERMINAL in the server's environment to a terminal program, or install "
         "x-terminal-emulator or xterm.";
}
