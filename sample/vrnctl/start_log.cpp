#include "start_log.h"

#include <fstream>

#include "server_log.h"

namespace {

constexpr size_t TAIL_LINES = 20;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The server's line for a failed start ends with its exit code; the
// toolkit's fatal error has none, since the server aborts.
bool IsCause(const std::string& line) {
  if (StartsWith(line, "vrnserv could not be started")) return true;
  if (!StartsWith(line, "vrnserv: ")) return false;
  const size_t code = line.rfind(" (exit code ");
  return (code != std::string::npos && line.back() == ')') ||
         StartsWith(line, "vrnserv: the window toolkit failed");
}

}  // namespace

std::vector<std::string> StartLogTail() {
  std::ifstream in(ServerLogPath());
  std::vector<std::string> lines;
  std::string line;
  if (!std::getline(in, line)) return lines;
  lines.push_back(line);
  while (std::getline(in, line)) {
    lines.push_back(line);
    if (lines.size() > TAIL_LINES + 1) lines.erase(lines.begin() + 1);
  }
  return lines;
}

std::string StartFailureCause(pid_t starter) {
  std::ifstream in(ServerLogPath());
  std::string line;
  if (!std::getline(in, line)) return "";
  if (line.find(" started by process " + std::to_string(starter) + ":") == std::string::npos) return "";
  std::string cause;
  while (std::getline(in, line))
    if (IsCause(line)) cause = StartsWith(line, "vrnserv: ") ? line.substr(9) : line;
  return cause;
}
