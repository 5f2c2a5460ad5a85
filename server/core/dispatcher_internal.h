// Shared between the dispatcher's threads and its request handling.
#ifndef VRN_CORE_DISPATCHER_INTERNAL_H
#define VRN_CORE_DISPATCHER_INTERNAL_H

struct ServerSettings;

// RunRegisterTest with the settings snapshot of the request at hand.
void RunRegisterTest(const char* argument, const char* traceFileName,
                     const ServerSettings& settings);

// Every trace line written so far is on the disk when this returns (it waits
// for a background sync that is still running).
void SyncWrittenLines();

// Kills the process group of a command file that RunRegisterTest waits for.
void KillRunningCommand();

#endif  // VRN_CORE_DISPATCHER_INTERNAL_H
