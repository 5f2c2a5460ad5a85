// A status report of the server (its format is in vrn_status.h), as records
// of escaped fields.
#ifndef VRN_SAMPLE_VRNCTL_REPORT_H
#define VRN_SAMPLE_VRNCTL_REPORT_H

#include <stddef.h>

#include <string>
#include <vector>

struct StatusReport {
  std::vector<std::vector<std::string>> records;  // each with its kind first
  bool complete = false;                          // the "end" record came

  // The fields of the first record of `kind` (without the kind); none when absent.
  std::vector<std::string> First(const std::string& kind) const;
  // The first field of the first record of `kind`; "" when absent.
  std::string Value(const std::string& kind) const;
  // The fields of every record of `kind`, padded to at least `fields`.
  std::vector<std::vector<std::string>> All(const std::string& kind, size_t fields) const;
};

StatusReport ParseStatusReport(const std::string& text);

// Asks the running server for its report. False when no server answered.
bool AskStatusReport(StatusReport* report);

#endif  // VRN_SAMPLE_VRNCTL_REPORT_H
