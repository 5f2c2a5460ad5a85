// The command line of one vrnctl command: options and operands, with a
// message that names what was wrong.
#ifndef VRN_SAMPLE_VRNCTL_OPTIONS_H
#define VRN_SAMPLE_VRNCTL_OPTIONS_H

#include <map>
#include <string>
#include <vector>

enum OptionKind {
  OPTION_FLAG,      // --quiet
  OPTION_VALUE,     // --name NAME or --name=NAME
  OPTION_OPTIONAL,  // --color or --color=WHEN (a value only after "=")
};

struct OptionSpec {
  const char* name;  // "--name" or "-n"
  OptionKind kind;
};

struct ParsedOptions {
  // Every value of each option given, in order; a flag has one "" per use.
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> operands;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The last value of `name`, or `fallback` when it was not given.
  std::string Last(const std::string& name, const std::string& fallback = "") const;
};

// Splits `args` by `specs`. "--" ends the options; so does the first operand
// when `operandsEndOptions` (the words of a message may begin with "-").
// A value that is given must not be empty. Returns "" on success, else the
// reason ("unknown option '--nmae'", "option '--name' needs a value").
std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                         bool operandsEndOptions, ParsedOptions* out);

// Parses `text` as a whole decimal number in [min, max]; false otherwise.
bool ParseNumber(const std::string& text, long min, long max, long* value);

// Parses `text` as seconds, a decimal fraction allowed ("0.5"), in (0, max].
bool ParseSeconds(const std::string& text, double max, double* seconds);

#endif  // VRN_SAMPLE_VRNCTL_OPTIONS_H
