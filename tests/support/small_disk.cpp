/*
 * Limits disk space with a tmpfs of a given size and uses it up or gives it back through one file,
 * ".filler". Call Fill only after Mount has returned true, since the filler goes to whatever file
 * system holds the folder.
 */
#include "small_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount succeed even while a file in it is still open.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallDisk::Mount(const std::string& dir, size_t bytes, std::string* why) {
  dir_ = dir;
  if (geteuid() != 0) {
    *why = "needs root to mount a tmpfs";
    return false;
  }
  mkdir(dir.c_str(), 0700);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    *why = std::string("cannot mount a tmpfs: ") + strerror(errno);
    return false;
  }
  mounted_ = true;
  return true;
}

void SmallDisk::Fill() {
  int fd = open(Path(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Large writes first, then single bytes for what is left of the last page.
  std::vector<char> chunk(4096, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(fd, chunk.data(), 1) > 0) {
  }
  close(fd);
}

void SmallDisk::Free() { unlink(Path(".filler").c_str()); }
