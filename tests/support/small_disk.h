// A small file system for tests of a full disk: a tmpfs mounted on a folder
// for the life of the object, and a filler file that takes its last byte.
// Mounting needs root (CI runs as root); a test skips when Mount fails.
#ifndef VRN_TESTS_SMALL_DISK_H
#define VRN_TESTS_SMALL_DISK_H

#include <stddef.h>

#include <string>

class SmallDisk {
 public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  // Mounts a tmpfs of `bytes` on `dir` (made when missing). False, with the
  // reason in `why`, when this process may not mount.
  bool Mount(const std::string& dir, size_t bytes, std::string* why);

  // Writes a filler file until not one more byte fits.
  void Fill();
  // Removes the filler: the space is there again.
  void Free();

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

#endif  // VRN_TESTS_SMALL_DISK_H
