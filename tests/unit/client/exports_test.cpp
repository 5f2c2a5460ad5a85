// Only Vrn*/VRN* names leave libkvl_vrn.so; the internal send functions and
// the platform layer stay inside. vrn.h is included first: it stands alone.
#include "vrn.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

namespace {

// Runs nm on the library and keeps the third column of each "address type name" line. The set
// stays empty when the command cannot be started.
std::set<std::string> DefinedDynamicSymbols() {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only '") + VRN_CLIENT_LIBRARY + "'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return names;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    char address[64], type[8], name[512];
    if (sscanf(line, "%63s %7s %511s", address, type, name) == 3) names.insert(name);
  }
  // pclose gives the command's exit status, so a failing nm is reported here and not taken for a
  // short list.
  EXPECT_EQ(pclose(p), 0) << command;
  return names;
}

TEST(ClientExports, OnlyVrnNamesAreExported) {
  std::set<std::string> names = DefinedDynamicSymbols();
  // With an empty set the loop below would pass without checking a single name.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    EXPECT_TRUE(name.rfind("Vrn", 0) == 0 || name.rfind("VRN", 0) == 0) << name;
  }
  for (const char* api :
       {"VrnInitProcess", "VrnRegisterProcess", "VrnWriteTrace", "VrnWriteTraceV", "VrnWriteString",
        "VrnOpenTrace", "VrnCloseTrace", "VrnTraceOnOff", "VrnAppendOnOff", "VrnDumpOnOff",
        "VrnDumpClose", "VrnDeRegister", "VrnStopProcess"}) {
    EXPECT_EQ(names.count(api), 1u) << api;
  }
}

}  // namespace
