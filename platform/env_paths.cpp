#include "env_paths.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runtime_dir.h"
#include "working_dir_path.h"

extern char** environ;

namespace {

const char RUNTIME_VARIABLE[] = "VRN_RUNTIME_DIR";
const char HOME_VARIABLE[] = "VRN_SERV";

bool Relative(const char* value) { return value != nullptr && value[0] != '\0' && value[0] != '/'; }

// Whether `entry` is the variable `name`'s "NAME=VALUE".
bool IsEntryOf(const char* entry, const char* name) {
  const size_t n = strlen(name);
  return strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

void MakeEnvPathsAbsolute() {
  for (const char* name : {RUNTIME_VARIABLE, HOME_VARIABLE}) {
    const char* value = getenv(name);
    if (Relative(value)) setenv(name, AbsoluteFromWorkingDir(value).c_str(), 1);
  }
}

std::vector<const char*> EnvWithAbsolutePaths(std::vector<std::string>* storage) {
  storage->clear();
  // Filled before any pointer into it is taken.
  storage->reserve(2);
  const char* runtime = getenv(RUNTIME_VARIABLE);
  const char* home = getenv(HOME_VARIABLE);
  if (Relative(runtime)) storage->push_back(std::string(RUNTIME_VARIABLE) + "=" + RuntimeDirPath());
  if (Relative(home)) storage->push_back(std::string(HOME_VARIABLE) + "=" + AbsoluteFromWorkingDir(home));
  std::vector<const char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* e = *entry;
    if (Relative(runtime) && IsEntryOf(e, RUNTIME_VARIABLE)) continue;
    if (Relative(home) && IsEntryOf(e, HOME_VARIABLE)) continue;
    env.push_back(e);
  }
  for (const std::string& replaced : *storage) env.push_back(replaced.c_str());
  env.push_back(nullptr);
  return env;
}
