// LANGUAGE: finds the language resource modules, loads the module of a
// language by letter or by index, lists the languages and names the help
// library of the current one.
//
// Modules are the files lib<prefix>rsc*.so (prefix in lower case, "Vrn" ->
// libvrnrsc*.so) in the module directory. When VRN_MODULE_DIR is set, that
// directory alone is searched; otherwise <dir of the program>/../lib/varnel
// and then <dir of the program>/../<install library dir>/varnel. Each module
// names its own letter, language and help library. The language list holds
// the modules in file name order; a letter that a module earlier in the
// search already has is skipped.
//
// Handles: the library handle is an opaque LanguageLibrary*; a module handle
// is the const ResourceModule* of resource_module.h. LngDllInit opens every
// module it lists (a file that is no valid module is left out), so a load by
// letter or index only picks one. Every module stays loaded (dialogs of the
// old language may still be open after a change) until LngDllRelease, which
// frees them all: after it, no module handle of that library may be used.
// Loading does not change CurrentResources(); the caller sets it.
//
// Failure: nullptr (0). Call from one thread (the server's window thread).
#ifndef VRN_RESOURCES_LANGUAGE_H
#define VRN_RESOURCES_LANGUAGE_H

#include <stddef.h>
#include <stdint.h>

#include "resource_module.h"

struct LanguageLibrary;

enum {
  LNG_MAX_LANGUAGES = 19,   // room of a language list
  LNG_NAME_SIZE = 64,       // one language name, terminated
  LNG_HELP_NAME_SIZE = 260  // the help name buffer
};
typedef char LanguageName[LNG_NAME_SIZE];

// Finds and opens the modules of `prefix` ("Vrn"), at most LNG_MAX_LANGUAGES.
// nullptr when the prefix is empty or no module directory exists. A directory without modules gives a library
// with an empty list (every load then fails).
LanguageLibrary* LngDllInit(const char* prefix);

// Loads the module of `letter` (matched without regard to case) and stores its
// index in the language list in *index (when index is not null). nullptr when
// no module has that letter or it cannot be loaded; *index is then unchanged.
const ResourceModule* LngLoadUsingChar(LanguageLibrary* lib, char letter, uint16_t* index);

// Loads the module of the language at `index` and stores its letter in
// *letter (when not null). nullptr for an index out of range or a module that
// cannot be loaded; *letter is then unchanged.
const ResourceModule* LngLoadUsingIndex(LanguageLibrary* lib, uint16_t index, char* letter);

// Fills `list` (room for LNG_MAX_LANGUAGES names) with the language names in
// index order and returns their number (at most LNG_MAX_LANGUAGES).
uint16_t LngGetLanguageList(LanguageLibrary* lib, LanguageName* list);

// Non-zero when the language loaded last has a help library; its file name is
// then copied (cut, terminated) into `buffer` of LNG_HELP_NAME_SIZE bytes.
// 0 otherwise (also before any load); the buffer is then unchanged.
int LngGetHelpName(LanguageLibrary* lib, char* buffer);

// The module loaded last through `lib` (nullptr before any load).
const ResourceModule* LngCurrentModule(LanguageLibrary* lib);

// Frees the library and every module loaded through it; nullptr is ignored.
void LngDllRelease(LanguageLibrary* lib);

#endif
