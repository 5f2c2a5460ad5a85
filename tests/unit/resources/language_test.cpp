// Finding and loading language modules: the English module by its letter
// from the program's own module directory, and a directory of several modules.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "language.h"
#include "vrn_resource_ids.h"

namespace {

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  ASSERT_TRUE(in) << from;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  ASSERT_TRUE(out.flush()) << to;
}

class Language : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("VRN_MODULE_DIR"); }
  void TearDown() override { unsetenv("VRN_MODULE_DIR"); }
};

// With no override the module directory is found beside the program:
// build/tests/../lib/varnel.
TEST_F(Language, LetterELoadsTheEnglishModule) {
  LanguageLibrary* lib = LngDllInit("Vrn");
  ASSERT_NE(lib, nullptr);

  char help[LNG_HELP_NAME_SIZE] = "unchanged";
  EXPECT_EQ(LngGetHelpName(lib, help), 0);  // nothing loaded yet
  EXPECT_STREQ(help, "unchanged");
  EXPECT_EQ(LngCurrentModule(lib), nullptr);

  LanguageName names[LNG_MAX_LANGUAGES];
  uint16_t count = LngGetLanguageList(lib, names);
  uint16_t englishAt = count;
  for (uint16_t i = 0; i < count; ++i)
    if (strcmp(names[i], "English") == 0) englishAt = i;
  ASSERT_LT(englishAt, count) << "English is not in the language list";

  uint16_t index = 99;
  const ResourceModule* english = LngLoadUsingChar(lib, 'E', &index);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(index, englishAt);
  EXPECT_EQ(ResString(english, IDS_MAIN_TITLE), "Varnel/2");
  EXPECT_NE(LoadMenuTemplate(english, ID_MAIN_WINDOW), nullptr);
  EXPECT_EQ(LngCurrentModule(lib), english);
  EXPECT_NE(LngGetHelpName(lib, help), 0);
  EXPECT_STREQ(help, "vrnhlpgb.html");

  EXPECT_EQ(LngLoadUsingChar(lib, 'e', nullptr), english);  // same module, any case

  index = 7;
  EXPECT_EQ(LngLoadUsingChar(lib, 'D', &index), nullptr);
  EXPECT_EQ(LngLoadUsingChar(lib, '\0', &index), nullptr);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(LngCurrentModule(lib), english);  // a failed load changes nothing

  char letter = '?';
  EXPECT_EQ(LngLoadUsingIndex(lib, englishAt, &letter), english);
  EXPECT_EQ(letter, 'E');
  letter = '?';
  EXPECT_EQ(LngLoadUsingIndex(lib, count, &letter), nullptr);
  EXPECT_EQ(letter, '?');
  LngDllRelease(lib);
}

TEST_F(Language, NoModuleDirectoryGivesZero) {
  setenv("VRN_MODULE_DIR", (Env("VRN_TEST_DIR") + "/no-such-dir").c_str(), 1);
  EXPECT_EQ(LngDllInit("Vrn"), nullptr);
  unsetenv("VRN_MODULE_DIR");
  EXPECT_EQ(LngDllInit(""), nullptr);
  EXPECT_EQ(LngDllInit(nullptr), nullptr);
  // Calls on a null library fail quietly.
  uint16_t index = 3;
  EXPECT_EQ(LngLoadUsingChar(nullptr, 'E', &index), nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(LngGetLanguageList(nullptr, nullptr), 0);
  LngDllRelease(nullptr);
}

TEST_F(Language, OtherPrefixFindsNoModules) {
  LanguageLibrary* lib = LngDllInit("Xyz");
  ASSERT_NE(lib, nullptr);
  LanguageName names[LNG_MAX_LANGUAGES];
  EXPECT_EQ(LngGetLanguageList(lib, names), 0);
  EXPECT_EQ(LngLoadUsingChar(lib, 'E', nullptr), nullptr);
  LngDllRelease(lib);
}

// A module directory with three languages, a second English module (its
// letter is taken, so it is skipped), a damaged file and names that do not
// match the module pattern.
TEST_F(Language, SeveralLanguagesInNameOrder) {
  std::string dir = Env("VRN_TEST_DIR") + "/modules";
  mkdir(Env("VRN_TEST_DIR").c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  std::string built = Env("VRN_TEST_MODULES");
  std::string english = Env("VRN_LIB_DIR") + "/varnel/libvrnrscgb.so";
  Copy(english, dir + "/libvrnrscgb.so");
  Copy(english, dir + "/libvrnrscgb2.so");
  Copy(english, dir + "/libvrnrscgb.so.bak");
  Copy(english, dir + "/libvrnrsc.so");
  Copy(built + "/libvrnrscde.so", dir + "/libvrnrscde.so");
  Copy(built + "/libvrnrscnh.so", dir + "/libvrnrscnh.so");
  std::ofstream(dir + "/libvrnrscbad.so") << "not a library";
  setenv("VRN_MODULE_DIR", dir.c_str(), 1);

  LanguageLibrary* lib = LngDllInit("Vrn");
  ASSERT_NE(lib, nullptr);
  LanguageName names[LNG_MAX_LANGUAGES];
  ASSERT_EQ(LngGetLanguageList(lib, names), 3);
  EXPECT_STREQ(names[0], "Deutsch");
  EXPECT_STREQ(names[1], "English");
  EXPECT_STREQ(names[2], "Nohelp");

  uint16_t index = 0;
  const ResourceModule* en = LngLoadUsingChar(lib, 'E', &index);
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(index, 1);
  const DialogTemplate* exitEn = LoadDialogTemplate(en, IDD_EXIT);
  ASSERT_NE(exitEn, nullptr);

  char letter = 0;
  const ResourceModule* de = LngLoadUsingIndex(lib, 0, &letter);
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(letter, 'D');
  EXPECT_EQ(ResString(de, IDS_MAIN_TITLE), "Varnel/2 (Deutsch)");
  char help[LNG_HELP_NAME_SIZE];
  ASSERT_NE(LngGetHelpName(lib, help), 0);
  EXPECT_STREQ(help, "vrnhlpgr.html");
  // The English module stays loaded: a dialog opened before the change keeps its texts.
  EXPECT_EQ(exitEn->title, "Varnel/2 - Exit");
  EXPECT_EQ(LoadDialogTemplate(de, IDD_EXIT)->title, "Varnel/2 - Ende");

  // A language without a help library: 0, the buffer keeps the last name.
  ASSERT_NE(LngLoadUsingIndex(lib, 2, &letter), nullptr);
  EXPECT_EQ(letter, 'N');
  EXPECT_EQ(LngGetHelpName(lib, help), 0);
  EXPECT_STREQ(help, "vrnhlpgr.html");
  LngDllRelease(lib);
}

}  // namespace
