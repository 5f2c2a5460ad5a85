#include "working_dir_path.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

std::string AbsoluteFromWorkingDir(const std::string& value) {
  if (value.empty() || value[0] == '/') return value;
  std::string cwd(256, '\0');
  while (getcwd(&cwd[0], cwd.size()) == nullptr) {
    if (errno != ERANGE) return value;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(strlen(cwd.c_str()));
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + value;
}
