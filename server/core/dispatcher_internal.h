// Shared between the dispatcher's threads and its request handling.
#ifndef VRN_CORE_DISPATCHER_INTERNAL_H
#define VRN_CORE_DISPATCHER_INTERNAL_H

// Kills the process group of a command file that RunRegisterTest waits for.
void KillRunningCommand();

#endif  // VRN_CORE_DISPATCHER_INTERNAL_H
