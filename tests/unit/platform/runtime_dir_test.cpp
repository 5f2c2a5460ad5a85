// Where named objects live, and which runtime directories are refused.
#include "runtime_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// Drives the runtime directory functions through environment variables and real folders on disk,
// then checks the returned paths, result codes and modes. SetUp gives each fixture test its own
// folder name and points VRN_RUNTIME_DIR there, so a test that wants another directory sets the
// variable again before it calls. The last test uses no fixture and works in a forked child. The
// base folder is VRN_TEST_DIR, or /tmp when that is unset.
std::string TestDir() {
  const char* dir = getenv("VRN_TEST_DIR");
  return dir != nullptr ? dir : "/tmp";
}

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runDir = TestDir() + "/rt-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Whatever an earlier run of this test left.
    std::error_code ignored;
    // The numbered suffixes are those that UnsafeDirectoriesAreRefusedAndLeftAlone gives its six
    // cases; a new case needs its suffix here. "-3.real" is listed as well because remove_all
    // deletes a link, not its target.
    for (const char* suffix : {"", "-0", "-1", "-2", "-3", "-3.real", "-4", "-5"}) {
      std::filesystem::remove_all(runDir + suffix, ignored);
    }
    setenv("VRN_RUNTIME_DIR", runDir.c_str(), 1);
  }

  // Returns 0 when stat fails, so a comparison with 0 checks that nothing is there.
  mode_t ModeOf(const std::string& path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string runDir;
};

TEST_F(RuntimeDirTest, DirectoryComesFromTheEnvironmentInOrder) {
  setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
  EXPECT_EQ(RuntimeDirPath(), runDir);
  // An empty variable counts as unset.
  setenv("VRN_RUNTIME_DIR", "", 1);
  EXPECT_EQ(RuntimeDirPath(), "/run/user/77/vrn");
  unsetenv("VRN_RUNTIME_DIR");
  EXPECT_EQ(RuntimeDirPath(), "/run/user/77/vrn");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RuntimeDirPath(), "/tmp/vrn-" + std::to_string(geteuid()));
}

TEST_F(RuntimeDirTest, NamesMapToPathsBelowTheDirectory) {
  struct Case {
    const char* name;
    const char* path;  // below the runtime directory; null: refused
  } cases[] = {
      {"\\QUEUES\\VRNSERV\\VRNSERV.QUE", "/QUEUES/VRNSERV/VRNSERV.QUE"},
      {"\\SEM32\\VRNSERV\\VRNSERV.SEM", "/SEM32/VRNSERV/VRNSERV.SEM"},
      {"\\ONE", "/ONE"},
      {"QUEUES\\X", nullptr},
      {"", nullptr},
      {"\\", nullptr},
      {"\\A\\\\B", nullptr},
      {"\\A\\", nullptr},
      {"\\A\\..\\B", nullptr},
      {"\\.\\B", nullptr},
      {"\\A/B", nullptr},
  };
  for (const Case& c : cases) {
    std::string path;
    bool ok = RuntimeObjectPath(c.name, &path);
    EXPECT_EQ(ok, c.path != nullptr) << c.name;
    if (ok && c.path != nullptr) {
      EXPECT_EQ(path, runDir + c.path) << c.name;
    }
    RuntimeObject obj;
    // A refused name must fail even with create true, and as a bad name rather than a missing
    // object.
    if (c.path == nullptr) {
      EXPECT_EQ(RuntimeObjectOpen(c.name, true, &obj), RUNTIME_BAD_NAME) << c.name;
    }
  }
  std::string path;
  EXPECT_FALSE(RuntimeObjectPath(nullptr, &path));
}

TEST_F(RuntimeDirTest, CreateMakesPrivateFoldersWhateverTheUmask) {
  runDir += "/deeper/run";
  setenv("VRN_RUNTIME_DIR", runDir.c_str(), 1);
  RuntimeObject obj;
  EXPECT_EQ(RuntimeObjectOpen("\\QUEUES\\VRNSERV\\VRNSERV.QUE", false, &obj), RUNTIME_NOT_FOUND);
  EXPECT_EQ(ModeOf(runDir), 0u);  // looking creates nothing

  // Under umask 0777 a plain mkdir would give mode 0, so the 0700 checks below show that the modes
  // do not depend on the umask. It is restored before the ASSERT, which may leave the test.
  mode_t old = umask(0777);
  int r = RuntimeObjectOpen("\\QUEUES\\VRNSERV\\VRNSERV.QUE", true, &obj);
  umask(old);
  ASSERT_EQ(r, RUNTIME_OK);
  EXPECT_EQ(obj.dirPath, runDir + "/QUEUES/VRNSERV");
  EXPECT_EQ(obj.leaf, "VRNSERV.QUE");
  EXPECT_GE(obj.dirFd, 0);
  EXPECT_NE(fcntl(obj.dirFd, F_GETFD) & FD_CLOEXEC, 0);
  RuntimeObjectClose(&obj);
  EXPECT_EQ(obj.dirFd, -1);
  EXPECT_EQ(ModeOf(runDir), 0700u);
  EXPECT_EQ(ModeOf(runDir + "/QUEUES"), 0700u);
  EXPECT_EQ(ModeOf(runDir + "/QUEUES/VRNSERV"), 0700u);
}

TEST_F(RuntimeDirTest, UnsafeDirectoriesAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*make)(const std::string& dir);
  } cases[] = {
      {"group and others may enter", [](const std::string& d) {
         // chmod sets the exact mode; the mode given to mkdir is still cut by the umask.
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0755);
       }},
      {"others may write", [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0703);
       }},
      {"sticky", [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 01700);
       }},
      {"a symbolic link to a good folder", [](const std::string& d) {
         mkdir((d + ".real").c_str(), 0700);
         symlink((d + ".real").c_str(), d.c_str());
       }},
      {"a plain file", [](const std::string& d) { close(open(d.c_str(), O_CREAT | O_WRONLY, 0700)); }},
      {"another owner", [](const std::string& d) {
         mkdir(d.c_str(), 0700);
         if (chown(d.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown needs root";
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = runDir + "-" + std::to_string(n++);
    c.make(dir);
    setenv("VRN_RUNTIME_DIR", dir.c_str(), 1);
    // Looking must refuse as creating does, not report RUNTIME_NOT_FOUND.
    for (bool create : {true, false}) {
      RuntimeObject obj;
      EXPECT_EQ(RuntimeObjectOpen("\\QUEUES\\VRNSERV\\VRNSERV.QUE", create, &obj),
                RUNTIME_REFUSED)
          << c.what;
      EXPECT_EQ(obj.dirFd, -1);
    }
    struct stat st;
    // stat follows the link of case 3, so a folder made in its target would show too.
    EXPECT_NE(stat((dir + "/QUEUES").c_str(), &st), 0) << c.what;
  }
}

// The child closes its own descriptors, leaving those of the test process open, and reports by
// exit code: 1 the call failed, 2 a descriptor is not /dev/null, 3 a standard descriptor is still
// free.
TEST(StdDescriptorsTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  pid_t pid = fork();
  if (pid == 0) {
    close(0);
    close(2);
    if (!EnsureStdDescriptors()) _exit(1);
    struct stat null, st;
    stat("/dev/null", &null);
    for (int fd : {0, 2}) {
      if (fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev) _exit(2);
    }
    // Descriptor 1 was open and is left as it was.
    int fresh = open("/dev/null", O_RDONLY);
    // open returns the lowest free number, so a result above 2 means that 0, 1 and 2 are in use.
    _exit(fresh > 2 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
