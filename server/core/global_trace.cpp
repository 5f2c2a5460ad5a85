#include "global_trace.h"

std::atomic<FileHandle> globalTraceFile{0};
std::atomic<bool> globalTraceOn{false};
