// vrnctl status --json: the status report as one JSON object, one section
// of it per function so that a new record kind is one more function.
#ifndef VRN_SAMPLE_VRNCTL_STATUS_JSON_H
#define VRN_SAMPLE_VRNCTL_STATUS_JSON_H

#include <string>

#include "report.h"

// {"running":true, "version", "pid", "started", "home", "runtime",
// "filemode", "window", "global":{...}, "counters":{...}, "processes":[...],
// "threads":[...], "sessions":[...], "complete"}: every field of the report,
// its texts unescaped.
std::string StatusJson(const StatusReport& report);

// {"running":false, "runtime", "problem", "start_log":[...]} when no server
// answered.
std::string StatusJsonWithoutServer();

#endif  // VRN_SAMPLE_VRNCTL_STATUS_JSON_H
