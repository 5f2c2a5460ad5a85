#include "runtime_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "working_dir_path.h"
#include "mutex.h"

namespace {

// The terminating null ends a part just as a backslash does, so the last part passes the same
// checks. "\QUEUES\A.QUE" gives "QUEUES" and "A.QUE"; "\QUEUES\" fails on its empty last part.
bool SplitName(const char* name, std::vector<std::string>* parts) {
  parts->clear();
  if (name == nullptr || name[0] != '\\') return false;
  std::string part;
  for (const char* p = name + 1;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
      parts->push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else if (*p == '/') {
      return false;
    } else {
      part += *p;
    }
  }
  return true;
}

// mkdir -p for the folders above the runtime directory itself.
void MakeParents(const std::string& path) {
  // Starts at 1 to skip the root slash. Results are ignored because a folder that exists already
  // is fine, and a real failure shows when the caller opens the full path.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

// O_NOFOLLOW guards only the last component of a path, which is why the folders below the runtime
// directory are opened one part at a time.
int OpenDir(int at, const char* path) {
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A missing folder, a folder that is not a folder, and anything else.
int DirError(int err) {
  if (err == ENOENT) return RUNTIME_NOT_FOUND;
  if (err == ELOOP || err == ENOTDIR) return RUNTIME_REFUSED;
  return RUNTIME_FAILED;
}

// Returns a descriptor, or a RuntimeResult negated so that the two cannot be confused.
int OpenRuntimeDir(const std::string& path, bool create) {
  int fd = OpenDir(AT_FDCWD, path.c_str());
  bool made = false;
  if (fd < 0 && errno == ENOENT && create) {
    MakeParents(path);
    made = mkdir(path.c_str(), 0700) == 0;
    fd = OpenDir(AT_FDCWD, path.c_str());
  }
  if (fd < 0) return -DirError(errno);
  // The umask may have taken bits off a folder made just now.
  if (made) fchmod(fd, 0700);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -RUNTIME_FAILED;
  }
  // Tested on the open descriptor, so the folder checked is the one used. The mask includes the
  // setuid, setgid and sticky bits: 02700 is refused too.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
    close(fd);
    errno = EACCES;
    return -RUNTIME_REFUSED;
  }
  return fd;
}

}  // namespace

std::string RuntimeDirPath() {
  std::string dir;
  const char* given = getenv("VRN_RUNTIME_DIR");
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (given != nullptr && given[0] != '\0') {
    dir = given;
  } else if (xdg != nullptr && xdg[0] != '\0') {
    dir = std::string(xdg) + "/vrn";
  } else {
    return "/tmp/vrn-" + std::to_string(geteuid());
  }
  if (dir[0] == '/') return dir;
  // A relative value is taken from the working directory once: a process
  // that changes directory later still finds its server, and a server it
  // starts is given the same folder (env_paths.h).
  static Mutex lock;
  static std::string relative GUARDED_BY(lock);
  static std::string absolute GUARDED_BY(lock);
  MutexLock hold(&lock);
  if (dir != relative || absolute.empty()) {
    relative = dir;
    absolute = AbsoluteFromWorkingDir(dir);
  }
  return absolute;
}

bool RuntimeObjectPath(const char* name, std::string* path) {
  std::vector<std::string> parts;
  if (!SplitName(name, &parts)) return false;
  *path = RuntimeDirPath();
  for (const std::string& part : parts) *path += "/" + part;
  return true;
}

int RuntimeObjectOpen(const char* name, bool create, RuntimeObject* out) {
  std::vector<std::string> parts;
  if (!SplitName(name, &parts)) {
    errno = EINVAL;
    return RUNTIME_BAD_NAME;
  }
  std::string path = RuntimeDirPath();
  int fd = OpenRuntimeDir(path, create);
  if (fd < 0) return -fd;
  // Stops before the last part, which is the leaf and need not exist. A name of one part has its
  // leaf directly in the runtime directory.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    int next = OpenDir(fd, part);
    if (next < 0 && errno == ENOENT && create) {
      bool made = mkdirat(fd, part, 0700) == 0;
      next = OpenDir(fd, part);
      if (next >= 0 && made) fchmod(next, 0700);
    }
    if (next < 0) {
      // close may change errno, which callers read for the cause.
      int err = errno;
      close(fd);
      errno = err;
      return DirError(err);
    }
    close(fd);
    fd = next;
    path += "/" + parts[i];
  }
  out->dirFd = fd;
  out->dirPath = path;
  out->leaf = parts.back();
  return RUNTIME_OK;
}

void RuntimeObjectClose(RuntimeObject* obj) {
  if (obj->dirFd >= 0) close(obj->dirFd);
  obj->dirFd = -1;
}

std::string RuntimeDirProblem() {
  const std::string dir = RuntimeDirPath();
  struct stat st;
  // lstat sees a symbolic link itself, in line with the O_NOFOLLOW open.
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return "the runtime directory " + dir + " cannot be examined (" + strerror(errno) +
           "): set VRN_RUNTIME_DIR to a folder of your own";
  }
  if (S_ISLNK(st.st_mode))
    return "the runtime directory " + dir +
           " is a symbolic link; it must be a real directory: remove the link, or set "
           "VRN_RUNTIME_DIR to a folder of your own";
  if (!S_ISDIR(st.st_mode))
    return "the runtime directory " + dir +
           " is not a directory: remove it, or set VRN_RUNTIME_DIR to a folder of your own";
  if (st.st_uid != geteuid())
    return "the runtime directory " + dir + " belongs to user " + std::to_string(st.st_uid) +
           ", not to you (user " + std::to_string(geteuid()) +
           "): set VRN_RUNTIME_DIR to a folder of your own";
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the runtime directory " + dir + " has mode " + mode +
           "; it must be 0700 so that no other user reaches the server: chmod 700 " + dir;
  }
  return "";
}

bool RuntimeSocketAddress(const RuntimeObject& obj, sockaddr_un* addr, socklen_t* len) {
  std::string path = obj.dirPath + "/" + obj.leaf;
  // The comparison keeps room for the terminating null: with a 108-byte sun_path, 107 characters
  // still fit.
  if (path.size() >= sizeof(addr->sun_path)) {
    path = "/proc/self/fd/" + std::to_string(obj.dirFd) + "/" + obj.leaf;
  }
  if (path.size() >= sizeof(addr->sun_path)) return false;
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool EnsureStdDescriptors() {
  // Goes upwards so that the lower descriptors are already open when a closed one is filled.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    int got = open("/dev/null", O_RDWR);
    if (got < 0) return false;
    if (got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
  return true;
}
