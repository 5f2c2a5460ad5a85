// A path given relative to the working directory, made absolute: the server
// changes into its home directory at start, so a relative folder that it is
// given, or that is handed to it, must be made absolute first.
#ifndef VRN_PLATFORM_WORKING_DIR_PATH_H
#define VRN_PLATFORM_WORKING_DIR_PATH_H

#include <string>

// `value` as an absolute path: itself when it is empty or begins with "/",
// else the working directory, "/" and the value, which is kept as it is (no
// "." or ".." resolved, a trailing "/" kept, so "home/" still joins to
// "home//VRNSERV.INI"). `value` itself when the working directory cannot be
// had.
std::string AbsoluteFromWorkingDir(const std::string& value);

#endif  // VRN_PLATFORM_WORKING_DIR_PATH_H
