// Reading a resource script (grammar in resources/README.md) into the
// resource structs that the loader hands out.
#ifndef VRN_RESOURCES_SCRIPT_PARSER_H
#define VRN_RESOURCES_SCRIPT_PARSER_H

#include <string>
#include <utility>
#include <vector>

#include "resource_module.h"

struct ResourceScript {
  ResourceModuleInfo info{};
  std::vector<std::pair<unsigned, std::string>> strings;  // in script order
  std::vector<MenuTemplate> menus;
  std::vector<AccelTable> accels;
  std::vector<DialogTemplate> dialogs;
  std::vector<HelpTable> helpTables;
  std::vector<HelpSubTable> helpSubTables;
  std::vector<IconResource> icons;
  std::vector<BitmapResource> bitmaps;
};

// Parses and checks the script at `path`. Files that the script names (FILE
// "...") are read relative to the script's folder. On failure returns false
// with `error` set to "file:line: message" for the first fault found.
bool ParseResourceScript(const std::string& path, ResourceScript& script, std::string& error);

#endif
