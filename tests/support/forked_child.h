// Parts of a test run in forked children of the test process: for code whose
// state is per process (the client library), or that must be held by another
// process (a semaphore, the queue) or die with it.
#ifndef VRN_TESTS_FORKED_CHILD_H
#define VRN_TESTS_FORKED_CHILD_H

#include <sys/types.h>

#include <functional>

// A forked child and the pipe its result comes back through.
struct Child {
  pid_t pid = -1;
  int fd = -1;
};

// Runs `body` in a forked child, which never returns into the test framework.
// Its int result travels through a pipe (an exit code would cut it to 8 bits).
Child ForkChild(const std::function<int()>& body);
// Waits for the child: the body's result, 1000 + the signal number when a
// signal ended it, -2 when it ended without a result, -1 when there is none.
int WaitChild(Child* c);
// ForkChild and WaitChild in one.
int RunInChild(const std::function<int()>& body);

// Runs `setUp` in a child, which then holds whatever it made until it is
// killed with SIGKILL; returns when that is done. False when setUp failed
// (returned non-zero) or the child did not die of the kill.
bool RunAndKill(const std::function<int()>& setUp);

// Kills and reaps a child process; harmless when already gone.
void KillChild(pid_t pid);

// Blocks until one byte can be read from `fd` (a "go" signal); false on EOF.
bool WaitByte(int fd);

// In a child body: fail with the line number when `cond` is false.
#define CHILD_CHECK(cond)         \
  do {                            \
    if (!(cond)) return __LINE__; \
  } while (0)

#endif  // VRN_TESTS_FORKED_CHILD_H
