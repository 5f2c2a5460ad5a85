#include "trace_files.h"

// Placeholder bodies until the file services land.
FileHandle OpenTraceFile(const char*, bool) { return 0; }
void CloseTraceFile(FileHandle, const char*, bool) {}
void WriteTraceLine(uint32_t, uint32_t, const std::string&) {}
void WriteGlobalTraceLine(const char*) {}
bool ConfirmTraceFileUse(const TraceEntry*, const char*) { return true; }
void SyncTraceFiles() {}
unsigned LinesSinceSync() { return 0; }
bool TraceSyncDue() { return false; }
