#include "trace_format.h"

// Placeholder bodies until the settings land.
const char* const UNREGISTERED_NAME = "<unregistered>";
std::string FormatTraceLine(const TraceRequest*, uint32_t, int) { return {}; }
std::string FormatTraceTime(const VrnDateTime&) { return {}; }
std::string FormatTraceDate(const VrnDateTime&) { return {}; }
std::string ExpandHeaderLine(const char*, const char*) { return {}; }
