/*
 * Makes and deletes folder trees with direct system calls. ScratchDir first clears the path with
 * RemoveTree, then builds it with MakeDirs, and gives "" when either step fails.
 */
#include "scratch_dir.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  // A nonzero result stops the nftw walk; an entry that has already gone counts as removed.
  return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

bool MakeDirs(const std::string& path) {
  // The search starts at 1 to pass over a leading "/": "/tmp/a/b" makes "/tmp", "/tmp/a", then the
  // whole path.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string TestFolder() {
  const char* dir = std::getenv("VRN_TEST_DIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // Depth first, without following links, staying on this file system.
  return nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

std::string ScratchDir(const std::string& name) {
  std::string path = TestFolder() + "/" + name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!RemoveTree(path) || !MakeDirs(path)) return "";
  return path + "/";
}
