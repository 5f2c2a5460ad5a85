#include "settings.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "window_iface.h"
#include "test_files.h"
#include "scratch_dir.h"

namespace {

// Minimum width 5 * 16 = 80, minimum height 20 + 16 + 3 * 20 = 96.
const ScreenMetrics METRICS = {1024, 768, 20, 20, 16, 16};

// Each test gets a home directory of its own, named with a trailing "/" as
// the test environment names it, so every path has "//" in it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(home.empty());
    root = home.substr(0, home.size() - 1);
    profile = home + "/VRNSERV.INI";
    setenv("VRN_SERV", home.c_str(), 1);
    const char* log = getenv("VRN_TONE_LOG");
    ASSERT_NE(log, nullptr);
    toneLog = log;
    unlink(toneLog.c_str());
    ReplaceSettings(InitialSettings());
  }

  std::string Tones() const { return ReadFile(toneLog); }

  std::string root, home, profile, toneLog;
};

// The profile of a first start, key by key in the order they are added.
std::string DefaultLines(const std::string& home) {
  return "VERSION=1.0\n"
         "FORMAT=$N ($P:$T) [$I] > $M\n"
         "DATE FORMAT=YY.MM.DD\n"
         "TIME FORMAT=hh.mm.ss.tt\n"
         "HEADER=" + home + "/header.hdr\n"
         "FOOTER=" + home + "/footer.ftr\n"
         "FILE MODE=#00000000\n"
         "TRACE UNKNOWN=#00000000\n"
         "TRACE DUMP=#01000000\n"
         "TRACE APPEND=#00000000\n"
         "TRACE WATCH=#01000000\n"
         "TRACE NAME=" + home + "/vrn_trc.trc\n"
         "TRACE PROCESS=#01000000\n"
         "TRACE PROC TID 1=#01000000\n"
         "TRACE MARK CHANGE=#01000000\n"
         "LANGUAGE=#45\n"
         "EDITOR=E.EXE\n"
         "INVOCATION=%s\n"
         "FONT STRING=8.Courier\n"
         "FONT NAME=Courier\n"
         "FONT SIZE=#00000800\n"
         "FONT FLAGS=#0000\n"
         "MANUAL REFRESH=#00000000\n"
         "REFRESH RATE=#0A000000\n";
}

TEST_F(SettingsTest, FirstStartWritesEveryDefault) {
  LoadSettings(METRICS);
  auto s = CurrentSettings();
  EXPECT_STREQ(s->homeDirectory, home.c_str());
  EXPECT_EQ(std::string(s->profilePath), root + "//VRNSERV.INI") << "home ends in /: two slashes";
  EXPECT_EQ(ReadFile(profile), "[VARNEL]\n" + DefaultLines(home));
  EXPECT_STREQ(s->version, "1.0");
  EXPECT_EQ(std::string(s->header), root + "//header.hdr");
  EXPECT_EQ(std::string(s->traceName), root + "//vrn_trc.trc");
  EXPECT_EQ(s->traceDump, 1u);
  EXPECT_EQ(s->traceUnknown, 0u);
  EXPECT_EQ(s->language, 'E');
  EXPECT_EQ(s->fontSize, 8 * 65536);
  EXPECT_EQ(s->refreshRate, 10u);
  EXPECT_FALSE(s->restoreWindow) << "no WIN SIZE";
  EXPECT_EQ(Tones(), "");

  // A second start changes nothing.
  LoadSettings(METRICS);
  EXPECT_EQ(ReadFile(profile), "[VARNEL]\n" + DefaultLines(home));
}

TEST_F(SettingsTest, PresentKeysAreKeptAndMissingOnesAdded) {
  const std::string stored =
      "[OTHER]\n"
      "X=1\n"
      "[VARNEL]\n"
      "VERSION=2.0\n"
      "FORMAT=$M only\n"
      "UNKNOWN=kept\n"
      "FILE MODE=#01000000\n"
      "LANGUAGE=#44\n"
      "INVOCATION=\n"
      "FONT SIZE=#0000\n";  // two bytes: not a usable FONT SIZE
  WriteFile(profile, stored);
  LoadSettings(METRICS);
  auto s = CurrentSettings();
  EXPECT_STREQ(s->version, "2.0");
  EXPECT_STREQ(s->format, "$M only");
  EXPECT_EQ(s->fileMode, 1u);
  EXPECT_EQ(s->language, 'D');
  EXPECT_STREQ(s->invocation, "") << "an empty stored text is a value";
  EXPECT_EQ(s->fontSize, 8 * 65536);
  EXPECT_STREQ(s->dateFormat, "YY.MM.DD");

  std::string expected =
      "[OTHER]\n"
      "X=1\n"
      "[VARNEL]\n"
      "VERSION=2.0\n"
      "FORMAT=$M only\n"
      "UNKNOWN=kept\n"
      "FILE MODE=#01000000\n"
      "LANGUAGE=#44\n"
      "INVOCATION=\n"
      "FONT SIZE=#00000800\n";
  // The missing keys follow in reading order.
  std::istringstream defaults(DefaultLines(home));
  for (std::string line; std::getline(defaults, line);) {
    const std::string key = line.substr(0, line.find('='));
    if (stored.find("\n" + key + "=") == std::string::npos) expected += line + "\n";
  }
  EXPECT_EQ(ReadFile(profile), expected);
}

TEST_F(SettingsTest, SavedValuesComeBackAtTheNextStart) {
  WriteFile(profile, "[VARNEL]\nVERSION=2.0\nWIN SIZE=#" + std::string(72, '1') + "\n");
  LoadSettings(METRICS);
  const std::string loaded = ReadFile(profile);

  ServerSettings s = *CurrentSettings();
  CopySettingText(s.format, sizeof s.format, "$M");
  CopySettingText(s.dateFormat, sizeof s.dateFormat, "DD/MM/YY");
  CopySettingText(s.timeFormat, sizeof s.timeFormat, "hh:mm");
  CopySettingText(s.header, sizeof s.header, "/h/head #1.hdr");
  CopySettingText(s.footer, sizeof s.footer, "#foot");
  CopySettingText(s.traceName, sizeof s.traceName, "/t/global.trc");
  CopySettingText(s.editor, sizeof s.editor, "vi");
  CopySettingText(s.invocation, sizeof s.invocation, "-R %s");
  CopySettingText(s.fontString, sizeof s.fontString, "10.Mono.Bold");
  CopySettingText(s.fontName, sizeof s.fontName, "Mono");
  s.fileMode = 1;
  s.traceProcess = 0;
  s.traceProcTid1 = 0;
  s.traceDump = 0;
  s.traceUnknown = 1;
  s.traceAppend = 1;
  s.traceWatch = 0;
  s.traceMarkChange = 0;
  s.language = 'D';
  s.fontSize = 10 * 65536 + 32768;
  s.fontFlags = 0x0021;
  s.manualRefresh = 1;
  s.refreshRate = 65;
  CopySettingText(s.version, sizeof s.version, "9.9");  // never saved
  ReplaceSettings(s);

  // Not saved: a new start has the old values.
  LoadSettings(METRICS);
  EXPECT_STREQ(CurrentSettings()->format, "$N ($P:$T) [$I] > $M");
  EXPECT_EQ(ReadFile(profile), loaded);

  ReplaceSettings(s);
  ASSERT_TRUE(SaveSettings());
  const std::string saved = ReadFile(profile);
  EXPECT_NE(saved.find("VERSION=2.0\nWIN SIZE=#" + std::string(72, '1') + "\n"), std::string::npos);
  EXPECT_NE(saved.find("FOOTER=\\#foot\n"), std::string::npos);
  EXPECT_NE(saved.find("FONT SIZE=#00800A00\n"), std::string::npos);
  EXPECT_NE(saved.find("FONT FLAGS=#2100\n"), std::string::npos);
  EXPECT_NE(saved.find("LANGUAGE=#44\n"), std::string::npos);

  ReplaceSettings(InitialSettings());
  LoadSettings(METRICS);
  auto r = CurrentSettings();
  EXPECT_STREQ(r->version, "2.0");
  for (auto member : {&ServerSettings::format, &ServerSettings::dateFormat,
                      &ServerSettings::timeFormat, &ServerSettings::editor,
                      &ServerSettings::invocation, &ServerSettings::fontString,
                      &ServerSettings::fontName}) {
    EXPECT_STREQ((*r).*member, s.*member);
  }
  for (auto member : {&ServerSettings::header, &ServerSettings::footer,
                      &ServerSettings::traceName}) {
    EXPECT_STREQ((*r).*member, s.*member);
  }
  for (auto member : {&ServerSettings::fileMode, &ServerSettings::traceProcess,
                      &ServerSettings::traceProcTid1, &ServerSettings::traceDump,
                      &ServerSettings::traceUnknown, &ServerSettings::traceAppend,
                      &ServerSettings::traceWatch, &ServerSettings::traceMarkChange,
                      &ServerSettings::manualRefresh, &ServerSettings::refreshRate}) {
    EXPECT_EQ((*r).*member, s.*member);
  }
  EXPECT_EQ(r->language, 'D');
  EXPECT_EQ(r->fontSize, s.fontSize);
  EXPECT_EQ(r->fontFlags, 0x0021);
  EXPECT_EQ(ReadFile(profile), saved) << "a start after a save adds nothing";
}

TEST_F(SettingsTest, WindowPositionCheck) {
  struct Case {
    const char* what;
    bool read;
    int32_t x, y, cx, cy;
    bool usable;
    int32_t xAfter, yAfter;
  } cases[] = {
      {"fits", true, 100, 200, 800, 600, true, 100, 200},
      {"x 3, y -20 raised to 10", true, 3, -20, 800, 600, true, 10, 10},
      {"full screen", true, 0, 0, 1024, 768, true, 10, 10},
      {"wider than the screen", true, 100, 100, 1025, 600, false, 100, 100},
      {"taller than the screen", true, 100, 100, 800, 769, false, 100, 100},
      {"narrower than 5 scroll bars", true, 100, 100, 79, 600, false, 100, 100},
      {"exactly 5 scroll bars wide", true, 100, 100, 80, 600, true, 100, 100},
      {"lower than the minimum", true, 100, 100, 800, 95, false, 100, 100},
      {"exactly the minimum height", true, 100, 100, 800, 96, true, 100, 100},
      {"minimized", true, -32000, -32000, 40, 40, false, 10, 10},
      {"negative size", true, 100, 100, -800, 600, false, 100, 100},
      {"off the screen is not checked", true, 5000, 5000, 800, 600, true, 5000, 5000},
      {"nothing read", false, 0, 0, 0, 0, false, 10, 10},
  };
  for (const Case& c : cases) {
    WindowPos pos = {0, c.cy, c.cx, c.y, c.x, 1, 2, 3, 4};
    EXPECT_EQ(AdjustWindowPos(&pos, c.read, METRICS), c.usable) << c.what;
    EXPECT_EQ(pos.fl, WINDOW_POS_RESTORE_FLAGS) << c.what;
    EXPECT_EQ(pos.x, c.xAfter) << c.what;
    EXPECT_EQ(pos.y, c.yAfter) << c.what;
    EXPECT_EQ(pos.cx, c.cx) << c.what;
    EXPECT_EQ(pos.hwnd, 2u) << c.what;
  }
}

TEST_F(SettingsTest, WindowPositionIsStoredAloneAndRestored) {
  LoadSettings(METRICS);
  const std::string before = ReadFile(profile);
  const WindowPos pos = {0, 600, 800, -20, 3, 0, 0, 0, 0};
  ASSERT_TRUE(SaveWindowPos(pos));
  const std::string line =
      "WIN SIZE=#00000000" "58020000" "20030000" "ECFFFFFF" "03000000" + std::string(32, '0');
  EXPECT_EQ(ReadFile(profile), before + line + "\n");

  LoadSettings(METRICS);
  auto s = CurrentSettings();
  EXPECT_TRUE(s->restoreWindow);
  EXPECT_EQ(s->windowPos.fl, WINDOW_POS_RESTORE_FLAGS);
  EXPECT_EQ(s->windowPos.cx, 800);
  EXPECT_EQ(s->windowPos.cy, 600);
  EXPECT_EQ(s->windowPos.x, 10);
  EXPECT_EQ(s->windowPos.y, 10);
  EXPECT_EQ(ReadFile(profile), before + line + "\n") << "WIN SIZE is not rewritten at start";

  // A cut record is no record.
  WriteFile(profile, "[VARNEL]\nWIN SIZE=#" + std::string(40, 'F') + "\n");
  LoadSettings(METRICS);
  EXPECT_FALSE(CurrentSettings()->restoreWindow);
}

TEST_F(SettingsTest, LongAndDamagedProfiles) {
  // Values longer than their settings are cut; the profile keeps them whole.
  const std::string longFormat(300, 'f');
  const std::string stored = "[VARNEL]\nVERSION=1234567890123\nFORMAT=" + longFormat +
                             "\nHEADER=" + std::string(400, 'h') + "\n";
  WriteFile(profile, stored);
  LoadSettings(METRICS);
  auto s = CurrentSettings();
  EXPECT_STREQ(s->version, "123456789");
  EXPECT_EQ(std::string(s->format), std::string(126, 'f'));
  EXPECT_EQ(std::string(s->header), std::string(255, 'h'));
  EXPECT_EQ(ReadFile(profile).compare(0, stored.size(), stored), 0);

  // Truncated in the middle of a line.
  WriteFile(profile, "[VARNEL]\nVERSION=2.0\nFORMAT=abc\nFONT SIZE=#00");
  LoadSettings(METRICS);
  s = CurrentSettings();
  EXPECT_STREQ(s->format, "abc");
  EXPECT_EQ(s->fontSize, 8 * 65536);
  EXPECT_STREQ(s->version, "2.0");

  // Binary junk: every default, and the junk is still there.
  std::mt19937 random(1222);
  std::string junk = "\x7f" "ELF";
  for (int i = 0; i < 4000; ++i) junk.push_back(static_cast<char>(random()));
  WriteFile(profile, junk);
  size_t junkLines = 0;
  for (size_t at = 0; at < junk.size(); at = junk.find('\n', at) + 1) {
    ++junkLines;
    if (junk.find('\n', at) == std::string::npos) break;
  }
  testing::internal::CaptureStderr();
  LoadSettings(METRICS);
  const std::string err = testing::internal::GetCapturedStderr();
  // Random bytes hold no section line: every line is one that cannot be read.
  EXPECT_EQ(err, "vrnserv: the profile " + profile + " has " + std::to_string(junkLines) +
                     " lines that cannot be read; they are kept as they are, and the keys in them "
                     "count as missing (their defaults are used)\n");
  s = CurrentSettings();
  EXPECT_STREQ(s->format, "$N ($P:$T) [$I] > $M");
  EXPECT_EQ(s->refreshRate, 10u);
  const std::string after = ReadFile(profile);
  EXPECT_EQ(after.compare(0, junk.size(), junk), 0) << "unknown lines are kept";
  EXPECT_NE(after.find("[VARNEL]\nVERSION=1.0\n"), std::string::npos);
  EXPECT_EQ(Tones(), "");
}

// A profile that cannot be read gives the defaults of a first start, says why,
// and is left as it is, also by the saves.
TEST_F(SettingsTest, ProfileThatCannotBeRead) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* reason;
  };
  const Case cases[] = {
      {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
       "is a directory or not a regular file"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "is a directory or not a regular file"},
      {"over the size limit",
       [](const std::string& path) {
         WriteFile(path, "[VARNEL]\nFORMAT=mine\n");
         ASSERT_EQ(truncate(path.c_str(), 65 * 1024 * 1024), 0);
       },
       "is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + profile + "'").c_str()), 0);
    unlink(toneLog.c_str());
    c.make(profile);
    struct stat before;
    ASSERT_EQ(stat(profile.c_str(), &before), 0);
    testing::internal::CaptureStderr();
    LoadSettings(METRICS);
    const std::string err = testing::internal::GetCapturedStderr();
    auto s = CurrentSettings();
    EXPECT_EQ(Tones(), "alarm warning\n");
    EXPECT_EQ(err, "vrnserv: the profile " + profile + " " + c.reason +
                       ": the default settings are used\n");
    EXPECT_STREQ(s->homeDirectory, home.c_str());
    EXPECT_STREQ(s->profilePath, profile.c_str());
    EXPECT_STREQ(s->format, "$N ($P:$T) [$I] > $M") << "the defaults, not empty texts";
    EXPECT_STREQ(s->traceName, (home + "/vrn_trc.trc").c_str());
    EXPECT_EQ(s->traceDump, 1u);
    EXPECT_EQ(s->language, 'E');
    EXPECT_EQ(s->refreshRate, 10u);
    EXPECT_FALSE(s->restoreWindow);
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(SaveWindowPos(WindowPos{}));
    struct stat after;
    ASSERT_EQ(stat(profile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
  }
}

// A read-only profile is used but never replaced: not for the missing keys,
// not by Save options, not for the window position.
TEST_F(SettingsTest, ReadOnlyProfileIsNeverReplaced) {
  const std::string text = "[VARNEL]\nFORMAT=mine $M\n";
  WriteFile(profile, text);
  ASSERT_EQ(chmod(profile.c_str(), 0444), 0);
  struct stat before;
  ASSERT_EQ(stat(profile.c_str(), &before), 0);
  testing::internal::CaptureStderr();
  LoadSettings(METRICS);
  auto s = CurrentSettings();
  EXPECT_STREQ(s->format, "mine $M");
  EXPECT_STREQ(s->dateFormat, "YY.MM.DD") << "missing keys get their defaults in memory";
  ServerSettings changed = *s;
  CopySettingText(changed.timeFormat, sizeof changed.timeFormat, "hh");
  ReplaceSettings(changed);
  EXPECT_FALSE(SaveSettings());
  EXPECT_FALSE(SaveWindowPos(WindowPos{}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vrnserv: the profile " + profile +
                     " is read-only: settings are read from it but never written to it\n")
      << "said once";
  EXPECT_EQ(ReadFile(profile), text);
  struct stat after;
  ASSERT_EQ(stat(profile.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(Tones(), "");
}

TEST_F(SettingsTest, HomeDirectoryTooLong) {
  // A home directory too long for the file names the record holds.
  const std::string longHome = root + "/" + std::string(250, 'd');
  setenv("VRN_SERV", longHome.c_str(), 1);
  unlink(toneLog.c_str());
  LoadSettings(METRICS);
  EXPECT_EQ(Tones(), "alarm warning\n");
  EXPECT_STREQ(CurrentSettings()->profilePath, "");
  EXPECT_FALSE(SaveSettings());
}

int FailingBox(void*, const char*, const char*, unsigned) { return MBID_ERROR; }

TEST_F(SettingsTest, NoHomeDirectoryEndsWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* message =
      "Varnel/2 : ERROR\nVRN_SERV enviroment variable\nis not set in the Config.sys\n\n"
      "Please Set this variable before\nrunning Varnel/2\n";
  unsetenv("VRN_SERV");
  EXPECT_EXIT(LoadSettings(METRICS), ::testing::ExitedWithCode(1), message);
  setenv("VRN_SERV", "", 1);
  EXPECT_EXIT(LoadSettings(METRICS), ::testing::ExitedWithCode(1), "VRN_SERV enviroment");
  EXPECT_EQ(Tones(), "") << "the box was shown";

  // A box that cannot be shown: the error alarm instead.
  static const WindowInterface failing = [] {
    WindowInterface w = Window();
    w.messageBox = FailingBox;
    return w;
  }();
  EXPECT_EXIT(
      {
        SetWindowInterface(&failing);
        LoadSettings(METRICS);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Tones(), "alarm error\n");
  setenv("VRN_SERV", home.c_str(), 1);
}

TEST_F(SettingsTest, ReadersSeeWholeRecords) {
  SettingsSlot slot;  // the test's own, with the initial record
  // An old snapshot stays as it was.
  auto before = CurrentSettings(slot);
  ServerSettings changed = *before;
  CopySettingText(changed.format, sizeof changed.format, "changed");
  ReplaceSettings(slot, changed);
  EXPECT_STREQ(before->format, "");
  EXPECT_STREQ(CurrentSettings(slot)->format, "changed");

  // Every record the writer puts in force is uniform: one letter in each
  // text and the same letter in fileMode. A reader that saw a mix would see
  // two letters.
  ServerSettings s = InitialSettings();
  auto uniform = [&s, &slot](char c) {
    memset(s.header, c, sizeof s.header - 1);
    memset(s.format, c, sizeof s.format - 1);
    s.fileMode = static_cast<unsigned char>(c);
    ReplaceSettings(slot, s);
  };
  uniform('a');
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        auto snap = CurrentSettings(slot);
        const std::string letter(1, snap->header[0]);
        if (snap->fileMode != static_cast<unsigned char>(letter[0]) ||
            strspn(snap->header, letter.c_str()) != sizeof snap->header - 1 ||
            strspn(snap->format, letter.c_str()) != sizeof snap->format - 1) {
          ++torn;
        }
      }
    });
  }
  for (int i = 0; i < 3000; ++i) uniform(static_cast<char>('a' + i % 26));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
