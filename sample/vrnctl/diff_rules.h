// The templates that `vrnctl diff` reads trace files by: from the profile
// of the home directory ($VRN_SERV/VRNSERV.INI) when there is one, else the
// settings' defaults, each replaced by its option when given.
#ifndef VRN_SAMPLE_VRNCTL_DIFF_RULES_H
#define VRN_SAMPLE_VRNCTL_DIFF_RULES_H

#include "options.h"
#include "trace_reading.h"

// Fills `rules` from the profile and the options of `p` (--format,
// --time-format, --date-format, --mask, --marks, --skip-*). False with the
// reason in `error` for a mask that is not a valid expression. The profile
// is only read; a profile that does not exist is not made.
bool DiffRules(const ParsedOptions& p, TraceReadingRules* rules, std::string* error);

#endif  // VRN_SAMPLE_VRNCTL_DIFF_RULES_H
