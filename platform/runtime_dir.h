// The runtime directory that holds the named objects (the server queue, the
// event semaphores), and the mapping of an object name such as
// "\QUEUES\VRNSERV\VRNSERV.QUE" to a file below it.
//
// The directory is VRN_RUNTIME_DIR when set and not empty, else
// $XDG_RUNTIME_DIR/vrn when XDG_RUNTIME_DIR is set and not empty, else
// /tmp/vrn-UID. It is created with mode 0700 when missing. A directory that
// exists but is not a real directory (a symbolic link counts as not), is not
// owned by the effective user, or has another mode than 0700 is refused:
// nothing is created or opened in it. A relative VRN_RUNTIME_DIR is taken
// from the working directory of the first call that sees that value, and kept
// (the server makes it absolute before it changes into its home directory,
// env_paths.h).
#ifndef VRN_PLATFORM_RUNTIME_DIR_H
#define VRN_PLATFORM_RUNTIME_DIR_H

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

enum RuntimeResult {
  RUNTIME_OK = 0,
  RUNTIME_NOT_FOUND = 1,  // create == false and a folder on the way is missing
  RUNTIME_REFUSED = 2,    // the runtime directory is not safe to use (see above)
  RUNTIME_BAD_NAME = 3,   // the object name cannot be mapped
  RUNTIME_FAILED = 4      // a system call failed; errno says why
};

// The runtime directory's path by the rules above; absolute, unless a
// relative value meets a working directory that cannot be had. Nothing is
// checked. Any thread.
std::string RuntimeDirPath();

// Maps `name` to its path below the runtime directory: the leading backslash
// is dropped and every further backslash becomes "/". False for a name that
// does not start with a backslash, or has an empty, "." or ".." part, or a
// part with a "/" in it.
bool RuntimeObjectPath(const char* name, std::string* path);

// The folder of one named object, opened.
struct RuntimeObject {
  int dirFd = -1;       // the object's folder, for the *at calls
  std::string dirPath;  // that folder's path
  std::string leaf;     // the object's file name inside it
};

// Checks the runtime directory and opens the folder of `name`. With `create`
// the runtime directory and the missing folders on the way are created
// (mode 0700); without it a missing one gives RUNTIME_NOT_FOUND. On success
// the caller owns out->dirFd (close-on-exec) and closes it with
// RuntimeObjectClose.
int RuntimeObjectOpen(const char* name, bool create, RuntimeObject* out);
void RuntimeObjectClose(RuntimeObject* obj);

// Why the runtime directory would be refused, as one sentence that names the
// directory, the cause and the fix ("... has mode 0755; it must be 0700:
// chmod 700 DIR"); "" when it is usable or does not exist yet (it is then
// created when needed).
std::string RuntimeDirProblem();

// The socket address of `obj`'s leaf for bind or connect. A path that does not
// fit a socket address goes through /proc/self/fd/N of obj.dirFd, which must
// stay open until the bind or connect returns. False when even that is too long.
bool RuntimeSocketAddress(const RuntimeObject& obj, sockaddr_un* addr, socklen_t* len);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each one
// that is closed, so that no file or socket the process opens later gets one
// of them. False when /dev/null cannot be opened.
bool EnsureStdDescriptors();

#endif  // VRN_PLATFORM_RUNTIME_DIR_H
