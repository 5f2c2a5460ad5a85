// Scratch folders for tests, made and removed without a shell.
#ifndef VRN_TESTS_SCRATCH_DIR_H
#define VRN_TESTS_SCRATCH_DIR_H

#include <string>

// The test's own folder: VRN_TEST_DIR (set by vrn_add_test), else /tmp when a
// test program runs by hand. Without a trailing "/".
std::string TestFolder();

// A fresh, empty folder `name` below TestFolder() (whatever was there is
// removed first), with a trailing "/". `name` may hold "/" for a nested
// folder. "" when it cannot be made.
std::string ScratchDir(const std::string& name);

// Removes `path` and everything below it; symbolic links are removed, never
// followed. True when nothing is left (also when there was nothing).
bool RemoveTree(const std::string& path);

#endif  // VRN_TESTS_SCRATCH_DIR_H
