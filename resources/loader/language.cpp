/*
 * Builds the list of language modules and moves between its entries. LngDllInit turns the prefix
 * into a file name stem, goes through the module directories and keeps the open modules in a
 * LanguageLibrary. The two load functions only point `current` at an entry of that list, and
 * LngGetHelpName and LngCurrentModule read it from there. A position in the list is the language's
 * index, so the order must stay fixed after LngDllInit.
 */
#include "language.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#ifndef VRN_INSTALL_LIBDIR
#define VRN_INSTALL_LIBDIR "lib"
#endif

namespace {

struct Language {
  std::string path;
  const ResourceModule* module;  // opened while the list is built, closed by LngDllRelease
};

// stat follows symbolic links, so a link to a directory counts as one; a path that does not exist
// gives false.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the string is built from the returned length.
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> ModuleDirectories() {
  const char* env = getenv("VRN_MODULE_DIR");
  // A variable that is set but empty counts as not set, and the search falls back to the program's
  // own location.
  if (env && *env) return {env};
  std::string dir = ProgramDirectory();
  if (dir.empty()) return {};
  std::vector<std::string> dirs{dir + "/../lib/varnel"};
  std::string installed = dir + "/../" VRN_INSTALL_LIBDIR "/varnel";
  // With the default library dir "lib" both paths are the same text, and the directory is then
  // searched once.
  if (installed != dirs[0]) dirs.push_back(installed);
  return dirs;
}

// The module files of one directory, sorted by name: lib<prefix>rsc*.so.
std::vector<std::string> ModuleFiles(const std::string& dir, const std::string& stem) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // For the stem "libvrnrsc" (9 characters) a name needs more than 12, so at least one character
    // stands between stem and ".so". The length test comes first because size() - 3 would wrap on
    // a very short name.
    if (name.size() > stem.size() + 3 && name.compare(0, stem.size(), stem) == 0 &&
        name.compare(name.size() - 3, 3, ".so") == 0)
      names.push_back(name);
  }
  closedir(d);
  // readdir gives no fixed order. Sorting keeps the indexes the same from run to run and settles
  // which of two modules with one letter is kept.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

struct LanguageLibrary {
  std::vector<Language> languages;
  const ResourceModule* current = nullptr;
};

LanguageLibrary* LngDllInit(const char* prefix) {
  if (!prefix || !*prefix) return nullptr;
  std::string stem = "lib";
  // tolower is undefined for negative values, hence the cast of a possibly signed char.
  for (const char* p = prefix; *p; ++p) stem += char(std::tolower(static_cast<unsigned char>(*p)));
  stem += "rsc";

  bool anyDirectory = false;
  auto* lib = new LanguageLibrary;
  for (const std::string& dir : ModuleDirectories()) {
    if (!IsDirectory(dir)) continue;
    anyDirectory = true;
    for (const std::string& name : ModuleFiles(dir, stem)) {
      std::string path = dir + "/" + name;
      const ResourceModule* m = OpenResourceModule(path.c_str());
      if (!m) continue;
      char letter = ResModuleInfo(m)->letter;
      // A module is closed again when the list already holds 19 entries or has its letter, so the
      // first one found wins, across directories too.
      bool known = lib->languages.size() >= LNG_MAX_LANGUAGES ||
                   std::any_of(lib->languages.begin(), lib->languages.end(), [&](const Language& l) {
                     return ResModuleInfo(l.module)->letter == letter;
                   });
      if (known) {
        CloseResourceModule(m);
        continue;
      }
      lib->languages.push_back({path, m});
    }
  }
  if (!anyDirectory) {
    delete lib;
    return nullptr;
  }
  return lib;
}

// The letters in the list are 'A' to 'Z', as the module reader accepts no others, so raising the
// argument to upper case is enough. A miss leaves `current` on the module chosen before.
const ResourceModule* LngLoadUsingChar(LanguageLibrary* lib, char letter, uint16_t* index) {
  if (!lib) return nullptr;
  char upper = char(std::toupper(static_cast<unsigned char>(letter)));
  for (size_t i = 0; i < lib->languages.size(); ++i) {
    if (ResModuleInfo(lib->languages[i].module)->letter != upper) continue;
    if (index) *index = uint16_t(i);
    lib->current = lib->languages[i].module;
    return lib->current;
  }
  return nullptr;
}

const ResourceModule* LngLoadUsingIndex(LanguageLibrary* lib, uint16_t index, char* letter) {
  if (!lib || index >= lib->languages.size()) return nullptr;
  lib->current = lib->languages[index].module;
  if (letter) *letter = ResModuleInfo(lib->current)->letter;
  return lib->current;
}

// The loop does not check the room in `list`; it relies on the cap that LngDllInit puts on the
// number of languages.
uint16_t LngGetLanguageList(LanguageLibrary* lib, LanguageName* list) {
  if (!lib || !list) return 0;
  uint16_t n = 0;
  for (const Language& l : lib->languages) {
    const std::string& name = ResModuleInfo(l.module)->language;
    LanguageName& out = list[n++];
    size_t len = std::min(name.size(), size_t(LNG_NAME_SIZE - 1));
    memcpy(out, name.data(), len);
    out[len] = '\0';
  }
  return n;
}

int LngGetHelpName(LanguageLibrary* lib, char* buffer) {
  if (!lib || !buffer || !lib->current) return 0;
  const std::string& help = ResModuleInfo(lib->current)->helpName;
  if (help.empty()) return 0;
  size_t len = std::min(help.size(), size_t(LNG_HELP_NAME_SIZE - 1));
  memcpy(buffer, help.data(), len);
  buffer[len] = '\0';
  return 1;
}

const ResourceModule* LngCurrentModule(LanguageLibrary* lib) { return lib ? lib->current : nullptr; }

void LngDllRelease(LanguageLibrary* lib) {
  if (!lib) return;
  // CloseResourceModule also clears CurrentResources() when it still points at the module being
  // closed.
  for (Language& l : lib->languages) CloseResourceModule(l.module);
  delete lib;
}
