// Our GoogleTest main tells CTest about skipped tests by its exit code (77,
// the SKIP_RETURN_CODE vrn_add_test sets) and names each with its reason; a
// failure always wins over a skip.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

struct Case {
  const char* filter;
  int exitCode;
  std::vector<std::string> skipped;  // the SKIPPED: lines, in order
};

std::vector<std::string> SkippedLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("SKIPPED: ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(GtestMain, ExitCodeAndReasonsOfSkippedTests) {
  const Case cases[] = {
      {"Probe.Passes", 0, {}},
      {"Probe.Passes:Probe.Skips", 77, {"SKIPPED: Probe.Skips: the disk is not there"}},
      {"Probe.SkipsWithoutReason", 77, {"SKIPPED: Probe.SkipsWithoutReason: no reason given"}},
      {"Probe.Skips:Probe.Fails", 1, {"SKIPPED: Probe.Skips: the disk is not there"}},
      {"Probe.FailsThenSkips", 1, {}},
      {"Probe.Fails", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const ChildResult r = RunChild({PROBE, std::string("--gtest_filter=") + c.filter});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(SkippedLines(r.out), c.skipped) << r.out;
  }
}

}  // namespace
