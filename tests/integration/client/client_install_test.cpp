// Installs the build into a temporary prefix and builds a program against
// it, once through find_package(kvl_vrn) and once through pkg-config.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace {

std::string Dir() { return getenv("VRN_TEST_DIR"); }

// Output is appended, so one log holds the steps of all tests in order. The result is the status
// from system(), and callers treat only 0 as success.
int Shell(const std::string& command) {
  std::string line = command + " >> '" + Dir() + "/commands.log' 2>&1";
  return system(line.c_str());
}

// Keeps spaces and shell characters in a path literal; s itself must contain no single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

class ClientInstall : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. A failed install is only noted in installed,
  // which each test asserts before it uses the prefix.
  static void SetUpTestSuite() {
    prefix = Dir() + "/prefix";
    installed = Shell(std::string(VRN_CMAKE_COMMAND) + " --install " + Quote(VRN_BUILD_DIR) +
                    " --component kvl_vrn --prefix " + Quote(prefix)) == 0;
  }

  // Configures, builds and runs the consumer; "" on success, else the step.
  std::string BuildConsumer(const std::string& name, const std::string& options) {
    std::string build = Dir() + "/" + name;
    std::string cmake = VRN_CMAKE_COMMAND;
    std::string flags = VRN_CONSUMER_C_FLAGS;
    // PKG_CONFIG_PATH is set for this one command only. The options come last, unquoted, so the
    // shell splits them into separate arguments.
    std::string configure = "PKG_CONFIG_PATH=" + Quote(PkgConfigDir()) + " " + cmake + " -S " +
                            Quote(VRN_CONSUMER_DIR) + " -B " + Quote(build) +
                            " -DCMAKE_PREFIX_PATH=" + Quote(prefix) + " -DCMAKE_C_COMPILER=" +
                            Quote(VRN_C_COMPILER) + " -DCMAKE_C_FLAGS=" + Quote(flags) +
                            " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(VRN_CONSUMER_LINK_FLAGS) + " " + options;
    if (Shell(configure) != 0) return "configure";
    if (Shell(cmake + " --build " + Quote(build)) != 0) return "build";
    // The installed library is found by the run path the packages give.
    if (Shell("env -u LD_LIBRARY_PATH VRN_RUNTIME_DIR=" + Quote(Dir() + "/run") + " " +
            Quote(build + "/consumer")) != 0) {
      return "run";
    }
    return "";
  }

  // The library folder's name depends on the system, so the first candidate that holds kvl_vrn.pc
  // wins. With none found, the lib path is still returned, and the check for the file in
  // InstalledFilesAreThere then fails.
  static std::string PkgConfigDir() {
    for (const char* lib : {"/lib", "/lib64", "/lib/x86_64-linux-gnu"}) {
      std::string dir = prefix + lib + "/pkgconfig";
      struct stat st;
      if (stat((dir + "/kvl_vrn.pc").c_str(), &st) == 0) return dir;
    }
    return prefix + "/lib/pkgconfig";
  }

  static std::string prefix;
  static bool installed;
};

std::string ClientInstall::prefix;
bool ClientInstall::installed = false;

TEST_F(ClientInstall, InstalledFilesAreThere) {
  ASSERT_TRUE(installed) << "see commands.log in " << Dir();
  struct stat st;
  EXPECT_EQ(stat((prefix + "/include/vrn.h").c_str(), &st), 0);
  EXPECT_EQ(stat((PkgConfigDir() + "/kvl_vrn.pc").c_str(), &st), 0);
}

TEST_F(ClientInstall, FindPackageConsumerBuildsAndRuns) {
  ASSERT_TRUE(installed);
  // Comparing with "" makes a failure print the step that went wrong, such as "build".
  EXPECT_EQ(BuildConsumer("by-package", ""), "") << "see commands.log in " << Dir();
}

TEST_F(ClientInstall, PkgConfigConsumerBuildsAndRuns) {
  ASSERT_TRUE(installed);
  // Has a build folder of its own, so no CMake cache is shared with the find_package run.
  EXPECT_EQ(BuildConsumer("by-pkg-config", "-DUSE_PKG_CONFIG=ON"), "")
      << "see commands.log in " << Dir();
}

}  // namespace
