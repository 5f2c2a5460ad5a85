// The environment's two folders, VRN_RUNTIME_DIR (the named objects) and
// VRN_SERV (the server's home directory), made absolute. A relative value
// names a folder below the working directory of whoever reads it; the server
// changes into its home directory at start, so a relative value that is read
// there, or handed to a server, must be made absolute first, against the
// directory it was given in.
#ifndef VRN_PLATFORM_ENV_PATHS_H
#define VRN_PLATFORM_ENV_PATHS_H

#include <string>
#include <vector>

// For a program's start, while it has no other thread and before it changes
// directory (the server): each of the two variables that holds a relative
// value is set to its absolute form. Unset and empty ones stay as they are.
void MakeEnvPathsAbsolute();

// The caller's environment for a program it starts (the client library's
// start of the server): every entry as it is, except that a relative
// VRN_RUNTIME_DIR is the folder RuntimeDirPath() uses and a relative
// VRN_SERV is made absolute against the working directory. The replaced
// entries live in `storage`; the pointers, ending with a null one, are valid
// while `storage` and the environment are not changed.
std::vector<const char*> EnvWithAbsolutePaths(std::vector<std::string>* storage);

#endif  // VRN_PLATFORM_ENV_PATHS_H
