// The Debian package: built with cpack from this build, its control fields
// and file list, unpacked into a scratch root (dpkg -x) and run from there:
// the programs, the Python module, the desktop launcher and a trace that
// starts the unpacked server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

std::string Dir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }

ChildResult Sh(const std::string& command, const std::vector<std::string>& env = {}) {
  return RunChild({"sh", "-c", command}, Dir(), env, 120);
}

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    built = Sh("cd '" VRN_BUILD_DIR "' && '" VRN_CPACK_COMMAND "' -G DEB -B '" + Dir() + "/deb'");
    deb = Dir() + "/deb/varnel_1.0_amd64.deb";
    root = Dir() + "/root";
    unpacked = built.exitCode == 0 && Sh("dpkg -x '" + deb + "' '" + root + "'").exitCode == 0;
  }
  // The unpacked tree's programs first on PATH; the build's are not on it.
  static std::vector<std::string> RootEnv() {
    return {"PATH=" + root + "/usr/bin:/usr/bin:/bin", "LD_LIBRARY_PATH=", "VRN_MODULE_DIR="};
  }
  void TearDown() override { Sh("vrnctl stop --wait", RootEnv()); }

  static ChildResult built;
  static std::string deb;
  static std::string root;
  static bool unpacked;
};

ChildResult DebianPackage::built;
std::string DebianPackage::deb;
std::string DebianPackage::root;
bool DebianPackage::unpacked = false;

TEST_F(DebianPackage, DeclaresItsDependencies) {
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const ChildResult info = Sh("dpkg-deb -f '" + deb + "' Package Version Architecture Depends Recommends");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  for (const char* field : {"Package: varnel\n", "Version: 1.0\n", "Architecture: amd64\n", "libc6 (>=",
                            "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6printsupport6",
                            "Recommends: python3, xdg-utils"})
    EXPECT_NE(info.out.find(field), std::string::npos) << field << "\n" << info.out;
  // Every dependency is one that apt can satisfy here.
  const ChildResult apt = Sh("apt-get -s -q install '" + deb + "'");
  EXPECT_EQ(apt.exitCode, 0) << apt.out << apt.err;
}

TEST_F(DebianPackage, HoldsTheSystemAndNothingOfTheBuild) {
  ASSERT_EQ(built.exitCode, 0);
  const ChildResult list = Sh("dpkg-deb -c '" + deb + "' | awk '{print $6}'");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  for (const char* file :
       {"./usr/bin/vrnserv", "./usr/bin/vrnctl", "./usr/bin/vrndemo", "./usr/lib/libkvl_vrn.so.1.0",
        "./usr/lib/libkvl_vrn.so.1", "./usr/lib/libkvl_vrn.so", "./usr/include/vrn.h",
        "./usr/lib/pkgconfig/kvl_vrn.pc", "./usr/lib/cmake/kvl_vrn/kvl_vrnConfig.cmake",
        "./usr/lib/varnel/libkvlprod.so", "./usr/lib/varnel/libvrnrscgb.so",
        "./usr/lib/python3/dist-packages/varnel/__init__.py", "./usr/libexec/varnel/vrnserv-desktop",
        "./usr/share/applications/varnel.desktop", "./usr/share/icons/hicolor/scalable/apps/varnel.svg",
        "./usr/share/man/man1/vrnserv.1.gz", "./usr/share/man/man1/vrnctl.1.gz",
        "./usr/share/man/man1/vrndemo.1.gz", "./usr/share/man/man3/vrn.h.3.gz",
        "./usr/share/doc/varnel/copyright", "./usr/share/doc/varnel/changelog.gz",
        "./usr/share/varnel/help/vrnhlpgb.html", "./usr/share/varnel/samples/TEST.SPT"})
    EXPECT_NE(list.out.find(std::string(file) + "\n"), std::string::npos) << file;
  // No test, benchmark, build tool or static library, and the product
  // library only in the private folder.
  for (const char* part : {"test", "bench", "vrnrc", ".a\n", "./usr/lib/libkvlprod"})
    EXPECT_EQ(list.out.find(part), std::string::npos) << part << "\n" << list.out;
}

TEST_F(DebianPackage, UnpackedProgramsRunFromTheirTree) {
  ASSERT_TRUE(unpacked) << built.err;
  const std::vector<std::string> env = RootEnv();
  for (const char* program : {"vrnserv", "vrnctl", "vrndemo"}) {
    const ChildResult r = RunChild({root + "/usr/bin/" + program, "--version"}, Dir(), env);
    EXPECT_EQ(r.exitCode, 0) << program << r.err;
    EXPECT_EQ(r.out, std::string(program) + " (Varnel/2) 1.0\n");
  }
  // Every program and library finds what it links, with no search path set.
  const ChildResult ldd = Sh("for f in usr/bin/* usr/lib/*.so.1 usr/lib/varnel/*.so; do ldd \"$f\"; done "
                             "| grep 'not found' || true",
                             {"LD_LIBRARY_PATH="});
  EXPECT_EQ(ldd.out, "") << "run in " << root;
  // The Python module finds the library beside it.
  const ChildResult py = RunChild(
      {"/usr/bin/python3", "-c", "import varnel; print(varnel.__version__, varnel.write_string('x'))"}, Dir(),
      {"PYTHONPATH=" + root + "/usr/lib/python3/dist-packages", "LD_LIBRARY_PATH="});
  EXPECT_EQ(py.exitCode, 0) << py.err;
  EXPECT_EQ(py.out, "1.0 False\n");
  // The man pages are roff that man renders.
  const ChildResult man = Sh("MANWIDTH=80 man -l '" + root + "/usr/share/man/man1/vrnctl.1.gz' 2>&1 | head -4");
  EXPECT_NE(man.out.find("vrnctl - control the Varnel/2 trace server"), std::string::npos) << man.out;
}

TEST_F(DebianPackage, SmokeTestStartsTheUnpackedServer) {
  ASSERT_TRUE(unpacked);
  std::vector<std::string> env = RootEnv();
  const std::string file = Dir() + "/smoke.trc";
  const ChildResult trace = Sh("echo smoke | vrnctl trace --name smoke --file smoke.trc", env);
  ASSERT_EQ(trace.exitCode, 0) << trace.err;
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find("smoke (") != std::string::npos; }));
  const ChildResult status = RunChild({"vrnctl", "status"}, Dir(), env);
  EXPECT_EQ(status.exitCode, 0) << status.out;
  // The server that runs is the unpacked one.
  const ChildResult exe = Sh("readlink /proc/$(vrnctl status | sed -n 's/.*(pid \\([0-9]*\\),.*/\\1/p')/exe", env);
  EXPECT_EQ(exe.out, root + "/usr/bin/vrnserv\n");
  EXPECT_EQ(RunChild({"vrnctl", "stop", "--wait"}, Dir(), env).exitCode, 0);

  // The desktop entry's launcher gives a server without VRN_SERV a home of its own.
  const ChildResult entry = Sh("grep '^Exec=' '" + root + "/usr/share/applications/varnel.desktop'");
  EXPECT_EQ(entry.out, "Exec=/usr/libexec/varnel/vrnserv-desktop\n");
  env.push_back("VRN_SERV=");
  env.push_back("HOME=" + Dir() + "/user");
  env.push_back("XDG_DATA_HOME=");
  Sh("'" + root + "/usr/libexec/varnel/vrnserv-desktop' > launcher.log 2>&1 &", env);
  EXPECT_TRUE(WaitFor([&] {
    return RunChild({"vrnctl", "status"}, Dir(), env).out.find("vrnserv 1.0 is running in ") != std::string::npos;
  }));
  const ChildResult home = RunChild({"vrnctl", "status"}, Dir(), env);
  EXPECT_NE(home.out.find("home directory  " + Dir() + "/user/.local/share/varnel/"), std::string::npos)
      << home.out << ReadFile(Dir() + "/launcher.log");
  EXPECT_EQ(RunChild({"vrnctl", "stop", "--wait"}, Dir(), env).exitCode, 0);
}

}  // namespace
