// The global trace file: written only by the window side (its open / close
// commands, and CloseTraceFile when it closes this handle), read anywhere
// without a lock.
#ifndef VRN_CORE_GLOBAL_TRACE_H
#define VRN_CORE_GLOBAL_TRACE_H

#include <atomic>

#include "files.h"

// Open handle of the global trace file ("TRACE NAME"), 0 when closed.
extern std::atomic<FileHandle> globalTraceFile;
// Lines are written to the global trace file. Off with the file open is normal.
extern std::atomic<bool> globalTraceOn;

#endif  // VRN_CORE_GLOBAL_TRACE_H
