// Starting a program detached from the caller, as the client library starts
// the server. (Not named spawn.h: this folder is on the include path, and a
// spawn.h here would hide the system header of that name.)
#ifndef VRN_PLATFORM_SPAWN_DETACHED_H
#define VRN_PLATFORM_SPAWN_DETACHED_H

#include <sys/types.h>

// Starts `program` with the arguments `argv` (argv[0] first, null-terminated)
// and the environment `envp` (null-terminated; null: the caller's), and does
// not wait for it to end. A `program`
// without a "/" is looked up on PATH like execvp does (a missing PATH means
// "/bin:/usr/bin"); no shell is involved, so a script needs its "#!" line.
// A null or empty `argv` passes `program` alone as argv[0].
//
// The program runs in a session of its own (it is the session leader), is not
// a child of the caller (a double fork: the caller never has anything to
// reap), has standard input and output on /dev/null, standard error on
// `stderrFd` when that is 0 or more (a log file, say; the caller keeps its own
// descriptor), else the caller's when that is a terminal and /dev/null
// otherwise (so that a pipe the caller's parent reads is never held open by
// it), no other descriptor of the caller, an empty signal mask and every
// signal at its default action.
//
// True when the program was started (its exec succeeded); `*pid`, when asked
// for, is then its process id (it is nobody's child: watch it with a pidfd).
// False when it was not found or could not be executed, or a fork failed;
// errno tells why.
// Safe to call from a multi-threaded process: nothing but async-signal-safe
// calls runs between fork and exec.
bool SpawnDetached(const char* program, const char* const argv[], int stderrFd = -1, pid_t* pid = nullptr,
                   const char* const envp[] = nullptr);

#endif  // VRN_PLATFORM_SPAWN_DETACHED_H
