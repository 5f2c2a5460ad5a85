// libFuzzer target: arbitrary bytes as a resource script, read by the
// compiler. A script it refuses gives one "file:line: message"; a script it
// takes compiles to a data block that the loader opens, and what the loader
// gives for every resource compiles to the same block again.
//
// The script lies in a scratch folder that holds one image file, logo.png.
// Scripts that could name a file outside it (FILE "..." with a "/" or an
// escape in the name) are passed over: reading /dev/zero would never end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "block_writer.h"
#include "resource_module.h"
#include "script_parser.h"

namespace {

std::string scriptPath;

bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// Whether a FILE word is followed by a quoted name that may leave the
// scratch folder: a "/", or an escape that may stand for one.
bool NamesAFileElsewhere(const std::string& text) {
  for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + 1)) {
    size_t i = at + 4;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] != '"') continue;
    for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
      if (text[i] == '/' || text[i] == '\\') return true;
    }
  }
  return false;
}

// "path:LINE: message" with a line number and a message.
bool IsFault(const std::string& error) {
  const std::string prefix = scriptPath + ":";
  if (error.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size(), digits = 0;
  while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i, ++digits;
  return digits > 0 && error.compare(i, 2, ": ") == 0 && error.size() > i + 2;
}

// The script as the loader gives it back, resource by resource.
ResourceScript Reloaded(const ResourceModule* m, const ResourceScript& parsed) {
  ResourceScript out;
  out.info = *ResModuleInfo(m);
  for (const auto& s : parsed.strings) {
    Check(HasResString(m, s.first), "every string loads");
    out.strings.emplace_back(s.first, ResString(m, s.first));
  }
  auto load = [](const auto* found) {
    Check(found != nullptr, "every resource loads");
    return *found;
  };
  for (const MenuTemplate& x : parsed.menus) out.menus.push_back(load(LoadMenuTemplate(m, x.id)));
  for (const AccelTable& x : parsed.accels) out.accels.push_back(load(LoadAccelTable(m, x.id)));
  for (const DialogTemplate& x : parsed.dialogs) out.dialogs.push_back(load(LoadDialogTemplate(m, x.id)));
  for (const HelpTable& x : parsed.helpTables) out.helpTables.push_back(load(LoadHelpTable(m, x.id)));
  for (const HelpSubTable& x : parsed.helpSubTables) {
    out.helpSubTables.push_back(load(LoadHelpSubTable(m, x.id)));
  }
  for (const IconResource& x : parsed.icons) out.icons.push_back(load(LoadIcon(m, x.id)));
  for (const BitmapResource& x : parsed.bitmaps) out.bitmaps.push_back(load(LoadBitmap(m, x.id)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[4096];
  if (!getcwd(dir, sizeof dir - 64)) abort();
  const std::string scratch = std::string(dir) + "/resource_scratch";
  mkdir(scratch.c_str(), 0700);
  // Not a real PNG: the compiler keeps an image file's bytes as they are.
  const char logo[] = "\x89PNG\r\n\x1a\nlogo";
  if (!WriteFile(scratch + "/logo.png", logo, sizeof logo - 1)) abort();
  scriptPath = scratch + "/script.vrc";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (NamesAFileElsewhere(text)) return 0;
  Check(WriteFile(scriptPath, data, size), "the script is written");
  ResourceScript parsed;
  std::string error;
  if (!ParseResourceScript(scriptPath, parsed, error)) {
    Check(IsFault(error), "a refused script gives file:line: message");
    return 0;
  }
  Check(error.empty(), "no fault for a script that compiles");
  const std::vector<uint8_t> block = BuildResourceBlock(parsed);
  const ResourceModule* m = OpenResourceModuleFromData(block.data());
  Check(m != nullptr, "the compiled block opens");
  Check(BuildResourceBlock(Reloaded(m, parsed)) == block, "the loader gives back what was compiled");
  CloseResourceModule(m);
  return 0;
}
