// The user's command file "regtest.cmd" of the server's home directory, run
// for RQ_REGISTER_RUN. The dispatcher thread runs it and waits for it; while
// it runs no other request is handled (clients still send into the backlog).
#ifndef VRN_CORE_REGISTER_TEST_H
#define VRN_CORE_REGISTER_TEST_H

#include "registry.h"

struct ServerSettings;

// Runs the command file with /bin/sh, `argument` and `traceFileName` as its
// two parameters (never through `sh -c`, so no character in them acts as a
// command separator, pipe or redirection), and waits for it to end; its
// result is ignored. The caller has written every trace line before, so that
// the command finds them in the files (the dispatcher ends its batch first).
// The home directory is that of `settings` (the working directory when it is
// empty). A command line ("regtest.cmd", the argument and the file name,
// blank-separated) longer than 127 characters is refused: nothing runs and
// the warning alarm sounds. The caller must not hold RegistryMutex.
void RunRegisterTest(const char* argument, const char* traceFileName,
                     const ServerSettings& settings) LOCKS_EXCLUDED(RegistryMutex);

// Any thread: kills the process group of a command file that RunRegisterTest
// waits for, so that the dispatcher can end.
void KillRunningCommand();

#endif  // VRN_CORE_REGISTER_TEST_H
