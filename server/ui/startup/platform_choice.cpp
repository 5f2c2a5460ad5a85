#include "platform_choice.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The platform names of a QT_QPA_PLATFORM list ("xcb:args;wayland"), lower
// case, without their arguments.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    name = name.substr(0, name.find(':'));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty()) names.push_back(name);
    at = end + 1;
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Why platform `name` cannot start here, as far as can be told without
// starting it; "" when it may.
std::string KnownProblem(const std::string& name) {
  if (name == "xcb") return Env("DISPLAY").empty() ? "DISPLAY is not set" : "";
  if (name.compare(0, 7, "wayland") == 0) {
    const std::string display = Env("WAYLAND_DISPLAY");
    if (!display.empty() && display[0] == '/') return Exists(display) ? "" : display + " does not exist";
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "no Wayland display: XDG_RUNTIME_DIR is not set";
    const std::string socket = runtime + "/" + (display.empty() ? "wayland-0" : display);
    if (Exists(socket)) return "";
    return display.empty() ? "no Wayland display: WAYLAND_DISPLAY is not set and " + socket + " does not exist"
                           : "no Wayland display: " + socket + " does not exist";
  }
  return "";
}

}  // namespace

PlatformChoice ChoosePlatform() {
  PlatformChoice choice;
  const std::string named = Env("QT_QPA_PLATFORM");
  if (named.empty()) {
    if (!Env("WAYLAND_DISPLAY").empty()) choice.tryList = "wayland;xcb;offscreen";
    else if (!Env("DISPLAY").empty()) choice.tryList = "xcb;offscreen";
    else choice.tryList = "offscreen";
    return choice;
  }
  const std::vector<std::string> names = Names(named);
  for (const std::string& name : names) {
    if (name == "offscreen" || name == "minimal") return choice;  // a way out is there
  }
  choice.named = named;
  std::string problems;
  for (const std::string& name : names) {
    const std::string problem = KnownProblem(name);
    if (problem.empty()) {
      choice.tryList = named + ";offscreen";
      return choice;
    }
    problems += (problems.empty() ? "" : "; ") + problem;
  }
  choice.tryList = "offscreen";
  choice.problem = problems.empty() ? "it names no platform" : problems;
  return choice;
}

std::string PlatformFallbackLine(const PlatformChoice& choice, const std::string& why) {
  if (choice.named.empty()) return "";
  const std::vector<std::string> names = Names(choice.named);
  const std::string first = names.empty() ? "" : names.front();
  std::string fix = "name a platform whose display you can reach (xcb, wayland)";
  if (first == "xcb") fix = "set DISPLAY to a display you can reach";
  if (first.compare(0, 7, "wayland") == 0) fix = "set WAYLAND_DISPLAY to a Wayland display you can reach";
  return "vrnserv: QT_QPA_PLATFORM=" + choice.named + " cannot be used (" +
         (why.empty() ? choice.problem : why) + "): running off screen; " + fix +
         ", or QT_QPA_PLATFORM=offscreen to run without one";
}
