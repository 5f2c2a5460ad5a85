// The English resource module as built: every identifier with its exact text
// or kind, checked against the module file that the server loads.
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource_module.h"
#include "vrn_resource_ids.h"

namespace {

// Opens the built English resource module and compares what the loader functions return with
// tables of expected rows for strings, menu, accelerators, dialogs, controls, help and icon. The
// fixture opens the module once and its tests share the pointer, which they just read. The tables
// hold plain numbers in the order of the module's own templates, so a moved entry fails as a
// changed one does. The last test leaves the loader aside and inspects the file itself with nm and
// dlopen. The path starts at VRN_LIB_DIR, or at the relative folder "lib" when that is unset.
std::string ModulePath() {
  const char* lib = getenv("VRN_LIB_DIR");
  return std::string(lib ? lib : "lib") + "/varnel/libvrnrscgb.so";
}

// Holds one open module for the whole suite. Templates are loaded from it inside the tests, and it
// is closed after the last of them, so no test may close it or change the pointer.
class EnglishModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = OpenResourceModule(ModulePath().c_str()); }
  static void TearDownTestSuite() {
    CloseResourceModule(module);
    module = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so the bodies can use the module
  // without a null check of their own.
  void SetUp() override { ASSERT_NE(module, nullptr) << "cannot open " << ModulePath(); }
  static const ResourceModule* module;
};
// A static member that is not inline needs this definition outside the class; null is also its
// value until the suite opens the module.
const ResourceModule* EnglishModule::module = nullptr;

struct StringRow {
  unsigned id;
  const char* text;
};
const StringRow STRINGS[] = {
    {11400, "Varnel/2 - Exit"},
    {11401, "Are you sure you want to exit ?"},
    {11402, "Varnel/2 - Choose trace file for %s"},
    {11403, "Kill process %s (%d) ?"},
    {11404, "Varnel/2 - Kill process"},
    {11405, "Varnel/2 - Fatal Error"},
    {11406, "Error, Failed to read Varnel/2 queue..."},
    {11407, "Error, too many registered sessions..."},
    {11408, "Error, too many registered processes..."},
    {11409, "Varnel/2 - Overflow Error"},
    {11410, "Varnel/2 - Choose program"},
    {11411, "Error starting program %s..."},
    {11412, "Varnel/2 - Start session"},
    {11413, "Varnel/2 - ERROR"},
    {11414, "Invalid disk data"},
    {11415, "Varnel/2 - Message"},
    {11416, "%s : Session terminated, return code %lu"},
    {11417, "%s : Process terminated"},
    {11418, "Process or thread already registered"},
    {11419, "%s : File is being used by another process"},
    {11420, "Process removed"},
    {11421, "Process registered"},
    {11422, "Thread registered"},
    {11423, "Thread removed"},
    {11424, "Varnel/2 - Choose file to save view"},
    {11425, "File %s exists, overwrite (Y/N)"},
    {11426, "Varnel/2 - Header Definition File"},
    {11427, "Varnel/2 - Footer Definition File"},
    {11428, "Help for Varnel/2"},
    {11429, "Varnel/2 - Choose trace file to view"},
    {11430, "Varnel/2 - Choose trace file to print"},
    {11431, "Error, too many registered threads..."},
    {11432, "Varnel/2 - WARNING"},
    {11433, "Change language from  \n%s   \nto  \n%s ?"},
    {11434, "Varnel/2 - Language"},
    {11435, "Processes : %u"},
    {11436, "Process %lu Thread %lu"},
    {11437, "1 line of process %d was lost: it ended while writing"},
    {11438, "%u lines of process %d were lost: it ended while writing"},
    {11450, "Process %d ended without deregistering"},
    {11451, "%s\n\nThis file name is too long: a name here may have at most %d characters."},
    {11460, "F~ind:"},
    {11461, "~Regular expression"},
    {11462, "Match ~case"},
    {11463, "~Next"},
    {11464, "~Previous"},
    {11465, "Close"},
    {11466, "Not found"},
    {11467, "Not a valid regular expression"},
    {11468, "Continued from the oldest line"},
    {11469, "Continued from the newest line"},
    {11470, "Filter on: %lu of %lu lines hidden since it was set"},
    {11471, "\"%s\" is not a valid regular expression."},
    {11440, "the hit scrolled out of the history"},
    {11441, "~Follow now"},
    {11442, "Zoom in (+)"},
    {11443, "Zoom out (-)"},
    {11444, "Unregistered"},
    {11445, "%s without lines"},
    {11446, "Not shown in the view:\n%s"},
    {11447, "This line is no longer kept."},
    {11448, "%s across"},
    {11480, "Dropped since start - malformed requests: %lu, other users' requests: %lu, lines not written: %lu"},
    {11481, "Not written to %s: %lu"},
    {11482, "(no name)"},
    {11490, "forwarding: waiting for relay (%lu lines queued)"},
    {11491, "forwarding is off: %s"},
    {11492, "forwarding to %s (%lu lines queued)"},
    {11493, "forwarding is off"},
    {11494, "Forwarding: the spool was full, %lu lines not yet sent were dropped (%lu since the start)"},
    {11495, "Varnel/2 - Forwarding"},
    {11496, "These settings cannot be used:\n%s"},
    {11497, "The settings are in force, but they could not be written to %s."},
    {11500, "Varnel/2"},
    {11501, "Varnel/2      Tracing On [ ..\\%s]"},
    {11502, "Varnel/2      Tracing Off [ ..\\%s]"},
    {11505, "Trace file names"},
    {11506, "Editor Settings"},
    {11507, "Trace output formats"},
    {11508, "Tracing options"},
    {11509, "Select working language"},
    {11510, "Set display options"},
    {11511, "Files"},
    {11512, "Editor"},
    {11513, "Formats"},
    {11514, "Tracing"},
    {11515, "Language"},
    {11516, "Display"},
};

TEST_F(EnglishModule, EveryStringHasItsExactText) {
  for (const StringRow& row : STRINGS) {
    // Asked separately because ResString gives "" for a missing id, which alone could not be told
    // from a string that is present but empty.
    EXPECT_TRUE(HasResString(module, row.id)) << row.id;
    EXPECT_EQ(ResString(module, row.id), row.text) << row.id;
  }
  // Numbers inside the ranges that the set leaves free stay free, so a text
  // put under a wrong number shows up here.
  std::set<unsigned> known;
  for (const StringRow& row : STRINGS) known.insert(row.id);
  // The range runs from 10 below the first row to 14 above the last: 141 numbers, of which 67 have
  // rows and 74 must be free.
  for (unsigned id = 11390; id <= 11530; ++id) {
    if (!known.count(id)) {
      EXPECT_FALSE(HasResString(module, id)) << id;
    }
  }
}

// The four fields of the module's own description. helpName is a bare file name without a folder.
TEST_F(EnglishModule, ModuleNamesItsLanguageAndHelp) {
  const ResourceModuleInfo* info = ResModuleInfo(module);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->letter, 'E');
  EXPECT_EQ(info->language, "English");
  EXPECT_EQ(info->helpName, "vrnhlpgb.html");
  EXPECT_EQ(info->description, "Vrn Language Resource DLL");
}

TEST_F(EnglishModule, StringsAreCutAndAlwaysTerminated) {
  char buf[128];
  memset(buf, 'x', sizeof buf);
  // The size counts the terminator and the result does not: size 5 leaves room for 4 characters of
  // "Varnel/2", so "Varn" is stored with its zero in buf[4].
  EXPECT_EQ(LoadResString(module, IDS_MAIN_TITLE, buf, 5), 4u);
  EXPECT_STREQ(buf, "Varn");
  EXPECT_EQ(buf[5], 'x');  // nothing written past the buffer
  // Size 1 has room for the terminator alone.
  EXPECT_EQ(LoadResString(module, IDS_MAIN_TITLE, buf, 1), 0u);
  EXPECT_STREQ(buf, "");
  // The whole text fits now, and the result is its full length of 8.
  EXPECT_EQ(LoadResString(module, IDS_MAIN_TITLE, buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "Varnel/2");
  buf[0] = 'x';
  // With size 0 there is no room even for a terminator, so the buffer must keep what it held. A
  // caller cannot count on a terminated string then.
  EXPECT_EQ(LoadResString(module, IDS_MAIN_TITLE, buf, 0), 0u);
  EXPECT_EQ(buf[0], 'x');  // size 0: untouched
  // A missing id and a missing module give "".
  strcpy(buf, "old");
  // The buffer was filled with "old" first, so the empty string must have been written by the call
  // and is not left over from an earlier one.
  EXPECT_EQ(LoadResString(module, 11503, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  strcpy(buf, "old");
  EXPECT_EQ(LoadResString(nullptr, IDS_MAIN_TITLE, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ResString(module, 11503), "");
}

struct MenuRow {
  unsigned id;
  MenuItemKind kind;
  const char* text;
};
// The action bar in order: each submenu header, then its entries.
const MenuRow MENU[] = {
    {11201, MI_SUBMENU, "~File"},
    {11202, MI_ITEM, "~Global trace on/off\tF5"},
    {11203, MI_ITEM, "Close global ~trace\tShift-F5"},
    {0, MI_SEPARATOR, ""},
    {11204, MI_ITEM, "Clear ~view\tF9"},
    {11205, MI_ITEM, "~Save view...\tF2"},
    {0, MI_SEPARATOR, ""},
    {11206, MI_ITEM, "~Print view\tF4"},
    {11207, MI_ITEM, "~Choose printer...\tF6"},
    {0, MI_SEPARATOR, ""},
    {11208, MI_ITEM, "E~xit\tF3"},
    {11209, MI_SUBMENU, "~Edit"},
    {11210, MI_ITEM, "~Header.."},
    {11211, MI_ITEM, "~Footer.."},
    {0, MI_SEPARATOR, ""},
    {11212, MI_ITEM, "~Trace file..."},
    {11213, MI_ITEM, "~Print trace..."},
    {0, MI_SEPARATOR, ""},
    {11214, MI_ITEM, "~Global trace file..."},
    {11215, MI_ITEM, "P~rint global trace file..."},
    {0, MI_SEPARATOR, ""},
    {11240, MI_ITEM, "Fin~d...\tCtrl-F"},
    {11241, MI_ITEM, "Find ~next\tCtrl-G"},
    {11242, MI_ITEM, "Find pre~vious\tShift-Ctrl-G"},
    {0, MI_SEPARATOR, ""},
    {11243, MI_ITEM, "Fi~lter view..."},
    {11244, MI_ITEM, "H~ighlight lines..."},
    {11245, MI_ITEM, "Ti~meline\tCtrl-T"},
    {11216, MI_SUBMENU, "~Options"},
    {11217, MI_ITEM, "~Default settings...\tF7"},
    {0, MI_SEPARATOR, ""},
    {11218, MI_ITEM, "~Save options\tF10"},
    {0, MI_SEPARATOR, ""},
    {11250, MI_ITEM, "~Forwarding..."},
    {11219, MI_SUBMENU, "~Actions"},
    {11220, MI_ITEM, "~Processes & Threads...\tF8"},
    {0, MI_SEPARATOR, ""},
    {11221, MI_ITEM, "~Start sessions..."},
    {11222, MI_ITEM, "~Manage sessions..."},
    {11223, MI_SUBMENU, "~Tools"},
    {11224, MI_ITEM, "~OS/2 window...\tF11"},
    {0, MI_SEPARATOR, ""},
    {11225, MI_ITEM, "~Running processes...\tF12"},
    {11230, MI_SUBMENU, "~Help"},
    {11231, MI_ITEM, "~Index"},
    {11232, MI_ITEM, "~General help"},
    {11233, MI_ITEM, "~Help for help"},
    {0, MI_SEPARATOR, ""},
    {11234, MI_ITEM, "~About..."},
};

// Lists a menu tree in reading order, an entry before its children, each with its depth: "~File"
// comes out at depth 0, then its entries at depth 1. An entry without children ends the recursion.
// The list holds pointers into the given vectors, so the template must outlive it and stay
// unchanged.
void Flatten(const std::vector<MenuItem>& items, int depth, std::vector<std::pair<int, const MenuItem*>>& out) {
  for (const MenuItem& i : items) {
    out.push_back({depth, &i});
    Flatten(i.items, depth + 1, out);
  }
}

TEST_F(EnglishModule, MenuHoldsEveryItemInOrder) {
  const MenuTemplate* menu = LoadMenuTemplate(module, ID_MAIN_WINDOW);
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, const MenuItem*>> flat;
  Flatten(menu->items, 0, flat);
  ASSERT_EQ(flat.size(), sizeof MENU / sizeof MENU[0]);
  for (size_t i = 0; i < flat.size(); ++i) {
    const MenuItem& got = *flat[i].second;
    EXPECT_EQ(flat[i].first, MENU[i].kind == MI_SUBMENU ? 0 : 1) << "row " << i;
    EXPECT_EQ(got.kind, MENU[i].kind) << "row " << i;
    EXPECT_EQ(got.id, MENU[i].id) << "row " << i;
    EXPECT_EQ(got.text, MENU[i].text) << "row " << i;
    EXPECT_EQ((got.attributes & MA_CHECKABLE) != 0, got.id == IDM_GLOBAL_TRACE_ONOFF || got.id == IDM_TIMELINE)
        << got.id;
  }
  EXPECT_EQ(LoadMenuTemplate(module, 11001), nullptr);
}

// The mnemonic letter of `text` ("~x"), upper case; 0 when it has none.
char Mnemonic(const std::string& text) {
  const size_t at = text.find('~');
  // A "~" at the very end gives 0 too, as no letter follows it. Upper case makes "~x" and "~X" the
  // same mnemonic, so "E~xit" gives 'X'.
  return at == std::string::npos || at + 1 >= text.size() ? 0 : char(toupper(text[at + 1]));
}

TEST_F(EnglishModule, MnemonicsAreUniqueInEachMenu) {
  const MenuTemplate* menu = LoadMenuTemplate(module, ID_MAIN_WINDOW);
  ASSERT_NE(menu, nullptr);
  // A work list that begins with the action bar. Submenus found on the way are appended and
  // visited later, so the loop reads menus.size() anew on each turn. It goes by index because
  // push_back may move the elements.
  std::vector<const std::vector<MenuItem>*> menus = {&menu->items};
  for (size_t m = 0; m < menus.size(); ++m) {
    // A new set for each menu: a letter may come back in another menu, as P does in "~Print view"
    // and "~Print trace...".
    std::set<char> seen;
    for (const MenuItem& item : *menus[m]) {
      // The header's submenu is queued, but the header itself goes on to the letter check, because
      // its mnemonic must be unique among its neighbours. Separators have no letter and are
      // skipped.
      if (item.kind == MI_SUBMENU) menus.push_back(&item.items);
      if (item.kind == MI_SEPARATOR) continue;
      const char letter = Mnemonic(item.text);
      EXPECT_NE(letter, 0) << item.text;
      // insert reports false in second when the letter is already in the set.
      EXPECT_TRUE(seen.insert(letter).second) << "'" << letter << "' twice, at " << item.text;
    }
  }
  EXPECT_EQ(menus.size(), 7u);  // the action bar and its six menus
}

struct AccelRow {
  const char* key;
  unsigned command;
};
const AccelRow ACCELS[] = {
    {"Shift+F5", 11203},
    {"F2", 11205},
    {"F3", 11208},
    {"F4", 11206},
    {"F5", 11202},
    {"F6", 11207},
    {"F7", 11217},
    {"F8", 11220},
    {"F9", 11204},
    {"F10", 11218},
    {"F11", 11224},
    {"F12", 11225},
    {"Space", 11300},
    {"Ctrl+F", 11240},
    {"Ctrl+G", 11241},
    {"Shift+Ctrl+G", 11242},
    {"Ctrl+T", 11245},
};

// Looks for a command at any depth. Submenu headers do not count as a match even when their id is
// equal, and separators do not either; an empty item list ends the recursion.
bool InMenu(const std::vector<MenuItem>& items, unsigned id) {
  for (const MenuItem& i : items)
    if ((i.kind == MI_ITEM && i.id == id) || InMenu(i.items, id)) return true;
  return false;
}

TEST_F(EnglishModule, AcceleratorsSendMenuCommandsExceptSpace) {
  const AccelTable* table = LoadAccelTable(module, ID_MAIN_WINDOW);
  const MenuTemplate* menu = LoadMenuTemplate(module, ID_MAIN_WINDOW);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(table->entries.size(), sizeof ACCELS / sizeof ACCELS[0]);
  for (size_t i = 0; i < table->entries.size(); ++i) {
    const AccelEntry& e = table->entries[i];
    EXPECT_EQ(e.keyName, ACCELS[i].key);
    EXPECT_EQ(e.command, ACCELS[i].command);
    // The commands must be found in the menu, except IDM_VIEW_FOLLOW, which must be absent from
    // it. An accelerator with a mistyped command therefore fails even if its row has the same
    // mistake.
    EXPECT_EQ(InMenu(menu->items, e.command), e.command != IDM_VIEW_FOLLOW) << e.command;
  }
  // Function keys are counted from F1, so F5 is VK_F1 + 4 and F10 is VK_F1 + 9. The name is
  // "Shift+F5", but the key field has no trace of Shift; that is held in modifiers.
  EXPECT_EQ(table->entries[0].key, VK_F1 + 4);
  EXPECT_EQ(table->entries[0].modifiers, uint32_t(AM_SHIFT));
  EXPECT_EQ(table->entries[9].key, VK_F1 + 9);  // F10
  EXPECT_EQ(table->entries[12].key, uint32_t(VK_SPACE));
  EXPECT_EQ(table->entries[12].modifiers, 0u);
  // A letter key is stored as its upper-case character even without Shift: Ctrl+F and Shift+Ctrl+G
  // differ from a plain letter by their modifiers alone.
  EXPECT_EQ(table->entries[13].key, uint32_t('F'));
  EXPECT_EQ(table->entries[13].modifiers, uint32_t(AM_CTRL));
  EXPECT_EQ(table->entries[15].key, uint32_t('G'));
  EXPECT_EQ(table->entries[15].modifiers, uint32_t(AM_SHIFT | AM_CTRL));
}

struct DialogRow {
  unsigned id;
  const char* title;
  uint32_t style;
  int x, y, cx, cy;
  size_t controls;
};
const uint32_t FRAME = DS_TITLEBAR | DS_BORDER;
const uint32_t FIXED = DS_SCREENPOS | DS_NOOWNERMOVE;
const DialogRow DIALOGS[] = {
    {11700, "Varnel/2 - Exit", FRAME, 44, 27, 159, 50, 4},
    {11702, "Varnel/2 - Start Sessions", FRAME | FIXED, 91, 78, 224, 84, 10},
    {11719, "Varnel/2 - Processes & Threads", FRAME | FIXED, 81, 54, 260, 133, 16},
    {11733, "Varnel/2 - Manage Sessions", FRAME | FIXED, 115, 80, 201, 86, 6},
    {11739, "Varnel/2 - Settings", FRAME | FIXED, 75, 35, 300, 192, 4},
    {11800, "Varnel/2 - Running Processes", FRAME | DS_MINBUTTON | DS_SCREENPOS, 111, 70, 248, 140, 7},
    {11900, "", DS_PAGE, 0, 0, 235, 150, 10},
    {11901, "", DS_PAGE, 0, 0, 230, 150, 5},
    {11902, "", DS_PAGE, 0, 0, 230, 150, 7},
    {11903, "", DS_PAGE, 0, 0, 230, 150, 14},
    {11904, "", DS_PAGE, 0, 0, 230, 150, 2},
    {11950, "", DS_PAGE, 0, 0, 230, 150, 8},
    {11980, "Varnel/2 - Filter View", FRAME | FIXED, 60, 60, 230, 128, 14},
    {11991, "Varnel/2 - Highlight Lines", FRAME | FIXED, 60, 40, 280, 150, 40},
    {12100, "Varnel/2 - Forwarding", FRAME | FIXED, 70, 50, 262, 150, 22},
};

struct ControlRow {
  unsigned dialog, id;
  ControlKind kind;
  const char* text;
  uint32_t style;
  int x, y, cx, cy;
};
const ControlRow CONTROLS[] = {
    {11700, 1, CTL_PUSHBUTTON, "E~xit", CS_DEFAULT, 10, 5, 42, 13},
    {11700, 2, CTL_PUSHBUTTON, "~Continue", 0, 89, 4, 58, 14},
    {11700, 11701, CTL_CHECKBOX, "Save Window Size", 0, 50, 27, 97, 10},
    {11700, 11713, CTL_ICON, "", CS_GROUP, 20, 24, 21, 16},
    {11702, 11703, CTL_TEXT, "Program : ", CS_GROUP, 6, 67, 67, 8},
    {11702, 11704, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 80, 67, 136, 8},
    {11702, 11705, CTL_PUSHBUTTON, "~Choose...", 0, 6, 50, 55, 13},
    {11702, 11706, CTL_TEXT, "Parameters :", CS_GROUP, 6, 37, 68, 8},
    {11702, 11707, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 80, 37, 136, 8},
    {11702, 11708, CTL_TEXT, "Session Name :", CS_GROUP, 6, 25, 69, 8},
    {11702, 11709, CTL_ENTRYFIELD, "", 0, 80, 25, 135, 8},
    {11702, 11710, CTL_PUSHBUTTON, "~Start", CS_GROUP, 6, 5, 38, 13},
    {11702, 2, CTL_PUSHBUTTON, "Cancel", 0, 65, 5, 38, 13},
    {11702, 11711, CTL_PUSHBUTTON, "~Help", CS_HELP, 178, 5, 40, 13},
    {11719, 11721, CTL_LISTBOX, "", 0, 9, 62, 164, 64},
    {11719, 11722, CTL_CHECKBOX, "Trace On", 0, 186, 111, 56, 10},
    {11719, 11723, CTL_CHECKBOX, "Monitor", 0, 186, 101, 59, 10},
    {11719, 11780, CTL_GROUPBOX, "List", CS_GROUP, 180, 62, 74, 32},
    {11719, 11772, CTL_RADIOBUTTON, "Threads", 0, 187, 76, 52, 10},
    {11719, 11778, CTL_RADIOBUTTON, "Processes", 0, 187, 66, 62, 10},
    {11719, 11724, CTL_GROUPBOX, "Trace", CS_GROUP, 6, 19, 247, 41},
    {11719, 11725, CTL_TEXT, "File :", 0, 13, 42, 35, 8},
    {11719, 11726, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 51, 42, 192, 8},
    {11719, 11730, CTL_CHECKBOX, "Append", 0, 16, 25, 49, 10},
    {11719, 11727, CTL_PUSHBUTTON, "~Open", 0, 68, 23, 43, 13},
    {11719, 11728, CTL_PUSHBUTTON, "C~lose", 0, 128, 23, 47, 13},
    {11719, 11729, CTL_PUSHBUTTON, "~Choose...", 0, 190, 23, 55, 13},
    {11719, 11731, CTL_PUSHBUTTON, "~Kill...", CS_GROUP, 6, 3, 38, 13},
    {11719, 2, CTL_PUSHBUTTON, "~Cancel", 0, 65, 3, 45, 13},
    {11719, 11732, CTL_PUSHBUTTON, "~Help", CS_HELP|CS_GROUP, 213, 3, 40, 13},
    {11733, 11734, CTL_TEXT, "Active Sessions", 0, 9, 74, 156, 8},
    {11733, 11735, CTL_LISTBOX, "", 0, 9, 23, 181, 50},
    {11733, 11736, CTL_PUSHBUTTON, "~Select", CS_GROUP, 6, 5, 38, 13},
    {11733, 11737, CTL_PUSHBUTTON, "~Kill...", 0, 54, 5, 38, 13},
    {11733, 2, CTL_PUSHBUTTON, "~Cancel", 0, 103, 5, 38, 13},
    {11733, 11738, CTL_PUSHBUTTON, "~Help", CS_HELP|CS_GROUP, 152, 5, 40, 13},
    {11739, 11768, CTL_NOTEBOOK, "", 0, 4, 17, 292, 175},
    {11739, 1, CTL_PUSHBUTTON, "~OK", CS_DEFAULT|CS_GROUP, 8, 2, 40, 14},
    {11739, 2, CTL_PUSHBUTTON, "~Cancel", 0, 63, 2, 50, 14},
    {11739, 11767, CTL_PUSHBUTTON, "~Help", CS_HELP, 252, 2, 40, 14},
    {11800, 11808, CTL_LISTBOX, "", CS_HSCROLL, 4, 24, 240, 104},
    {11800, 11803, CTL_PUSHBUTTON, "~Refresh", CS_DEFAULT|CS_GROUP, 5, 5, 45, 14},
    {11800, 11807, CTL_PUSHBUTTON, "~Kill...", 0, 65, 5, 37, 14},
    {11800, 2, CTL_PUSHBUTTON, "~Cancel", 0, 152, 5, 40, 14},
    {11800, 11804, CTL_PUSHBUTTON, "~Help", CS_HELP, 202, 5, 40, 14},
    {11800, 11802, CTL_TEXT, "Pid  Thrds Name", CS_GROUP, 6, 129, 114, 8},
    {11800, 11801, CTL_TEXT, "", CS_RIGHT|CS_GROUP, 145, 130, 94, 8},
    {11900, 11740, CTL_GROUPBOX, "Files", 0, 10, 10, 178, 108},
    {11900, 11748, CTL_TEXT, "Global trace", CS_GROUP, 19, 92, 82, 8},
    {11900, 11749, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 21, 81, 156, 8},
    {11900, 11750, CTL_PUSHBUTTON, "Choose...", 0, 128, 93, 52, 12},
    {11900, 11751, CTL_TEXT, "Header", CS_GROUP, 19, 61, 86, 8},
    {11900, 11752, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 21, 50, 156, 8},
    {11900, 11753, CTL_PUSHBUTTON, "Choose...", 0, 127, 62, 52, 12},
    {11900, 11754, CTL_TEXT, "Footer", CS_GROUP, 19, 30, 74, 8},
    {11900, 11755, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 21, 19, 157, 8},
    {11900, 11756, CTL_PUSHBUTTON, "Choose...", 0, 128, 30, 52, 12},
    {11901, 11905, CTL_GROUPBOX, "Editor", CS_GROUP, 20, 10, 168, 76},
    {11901, 11773, CTL_TEXT, "Current", 0, 33, 65, 70, 8},
    {11901, 11774, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 35, 54, 136, 8},
    {11901, 11775, CTL_TEXT, "Invocation string", 0, 33, 38, 78, 8},
    {11901, 11776, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 35, 27, 136, 8},
    {11902, 11747, CTL_GROUPBOX, "Formats", CS_GROUP, 20, 10, 151, 99},
    {11902, 11741, CTL_TEXT, "Trace output", 0, 28, 87, 95, 8},
    {11902, 11742, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 30, 76, 129, 8},
    {11902, 11743, CTL_TEXT, "Date", CS_GROUP, 28, 59, 57, 8},
    {11902, 11744, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 30, 48, 79, 8},
    {11902, 11746, CTL_TEXT, "Time", CS_GROUP, 28, 31, 69, 8},
    {11902, 11745, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 30, 20, 78, 8},
    {11903, 11759, CTL_GROUPBOX, "Trace", CS_GROUP, 10, 10, 179, 120},
    {11903, 11908, CTL_GROUPBOX, "", 0, 19, 102, 159, 19},
    {11903, 11760, CTL_RADIOBUTTON, "by process", 0, 30, 105, 70, 10},
    {11903, 11761, CTL_RADIOBUTTON, "by thread", 0, 100, 105, 62, 10},
    {11903, 11762, CTL_CHECKBOX, "", CS_GROUP, 18, 88, 10, 11},
    {11903, 11910, CTL_TEXT, "from unregistered threads into process file", CS_WORDWRAP, 30, 85, 145, 16},
    {11903, 11777, CTL_CHECKBOX, "", 0, 18, 74, 11, 10},
    {11903, 11909, CTL_GROUPBOX, "Global", CS_GROUP, 19, 48, 161, 22},
    {11903, 11764, CTL_RADIOBUTTON, "all", 0, 30, 51, 32, 10},
    {11903, 11763, CTL_RADIOBUTTON, "unregistered", 0, 100, 51, 69, 10},
    {11903, 11769, CTL_CHECKBOX, "Trace source changes", CS_GROUP, 18, 34, 159, 10},
    {11903, 11765, CTL_CHECKBOX, "Open files for append", 0, 18, 24, 105, 10},
    {11903, 11766, CTL_CHECKBOX, "Monitor", 0, 18, 13, 95, 10},
    {11903, 11911, CTL_TEXT, "Use thread 1 file as process file", CS_WORDWRAP|CS_GROUP, 30, 74, 146, 10},
    {11904, 11757, CTL_GROUPBOX, "Language", 0, 20, 10, 155, 105},
    {11904, 11758, CTL_LISTBOX, "", 0, 35, 22, 125, 76},
    {11950, 11969, CTL_GROUPBOX, "Running Processes", 0, 20, 68, 152, 45},
    {11950, 11968, CTL_CHECKBOX, "Manual refresh only", 0, 30, 91, 113, 10},
    {11950, 11966, CTL_TEXT, "Refresh every", 0, 30, 77, 64, 8},
    {11950, 11970, CTL_SPINBUTTON, "", CS_NUMERIC, 97, 75, 39, 12},
    {11950, 11965, CTL_GROUPBOX, "Font for monitor", CS_GROUP, 20, 10, 152, 50},
    {11950, 11906, CTL_ENTRYFIELD, "", CS_READONLY|CS_AUTOSCROLL, 29, 37, 132, 8},
    {11950, 11907, CTL_PUSHBUTTON, "~Choose...", 0, 27, 15, 56, 14},
    {11950, 11951, CTL_TEXT, "sec.", CS_GROUP, 141, 77, 20, 8},
    {11980, 11981, CTL_GROUPBOX, "Show only lines that contain", CS_GROUP, 6, 78, 218, 44},
    {11980, 11982, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 14, 99, 202, 10},
    {11980, 11983, CTL_CHECKBOX, "~Regular expression", 0, 14, 84, 96, 10},
    {11980, 11984, CTL_CHECKBOX, "Match ~case", 0, 120, 84, 90, 10},
    {11980, 11985, CTL_GROUPBOX, "Hide lines that contain", CS_GROUP, 6, 36, 218, 40},
    {11980, 11986, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 14, 55, 202, 10},
    {11980, 11987, CTL_CHECKBOX, "Regular e~xpression", 0, 14, 42, 96, 10},
    {11980, 11988, CTL_CHECKBOX, "Match c~ase", 0, 120, 42, 90, 10},
    {11980, 12201, CTL_TEXT, "Lines kept (300 to 1,000,000):", CS_GROUP, 8, 21, 130, 8},
    {11980, 12202, CTL_SPINBUTTON, "", CS_NUMERIC, 150, 19, 74, 12},
    {11980, 1, CTL_PUSHBUTTON, "~OK", CS_DEFAULT|CS_GROUP, 6, 3, 40, 13},
    {11980, 11989, CTL_PUSHBUTTON, "C~lear", 0, 52, 3, 40, 13},
    {11980, 2, CTL_PUSHBUTTON, "Cancel", 0, 98, 3, 40, 13},
    {11980, 11990, CTL_PUSHBUTTON, "~Help", CS_HELP, 184, 3, 40, 13},
    {11991, 11992, CTL_TEXT, "Lines that contain", CS_GROUP, 8, 137, 120, 8},
    {11991, 11993, CTL_TEXT, "Reg. exp.", 0, 140, 137, 40, 8},
    {11991, 11994, CTL_TEXT, "Case", 0, 190, 137, 26, 8},
    {11991, 11995, CTL_TEXT, "Colour", 0, 222, 137, 52, 8},
    {12100, 12101, CTL_TEXT, "Relay (host:port):", CS_GROUP, 6, 134, 82, 8},
    {12100, 12102, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 134, 162, 8},
    {12100, 12103, CTL_CHECKBOX, "~TLS, with these files:", CS_GROUP, 6, 119, 120, 10},
    {12100, 12104, CTL_TEXT, "CA file:", 0, 16, 106, 72, 8},
    {12100, 12105, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 106, 162, 8},
    {12100, 12106, CTL_TEXT, "Certificate file:", 0, 16, 94, 72, 8},
    {12100, 12107, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 94, 162, 8},
    {12100, 12108, CTL_TEXT, "Key file:", 0, 16, 82, 72, 8},
    {12100, 12109, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 82, 162, 8},
    {12100, 12110, CTL_TEXT, "App name:", CS_GROUP, 6, 68, 82, 8},
    {12100, 12111, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 68, 70, 8},
    {12100, 12112, CTL_TEXT, "PRI:", 0, 176, 68, 24, 8},
    {12100, 12113, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 204, 68, 50, 8},
    {12100, 12114, CTL_TEXT, "Enterprise number:", 0, 6, 56, 82, 8},
    {12100, 12115, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 56, 70, 8},
    {12100, 12116, CTL_TEXT, "Spool limit (MB):", 0, 6, 44, 82, 8},
    {12100, 12117, CTL_ENTRYFIELD, "", CS_AUTOSCROLL, 92, 44, 70, 8},
    {12100, 12118, CTL_CHECKBOX, "~All lines, not only those of the global trace file", CS_GROUP, 6, 30, 248, 10},
    {12100, 12119, CTL_TEXT, "", 0, 6, 19, 248, 8},
    {12100, 1, CTL_PUSHBUTTON, "~OK", CS_DEFAULT|CS_GROUP, 6, 3, 40, 13},
    {12100, 2, CTL_PUSHBUTTON, "Cancel", 0, 52, 3, 40, 13},
    {12100, 12120, CTL_PUSHBUTTON, "~Help", CS_HELP, 214, 3, 40, 13},
};

// The style bits that the rows above state; the others are checked one by one.
const uint32_t ROW_STYLES = CS_DEFAULT | CS_HELP | CS_GROUP | CS_AUTOSCROLL | CS_RIGHT | CS_HSCROLL |
                            CS_NUMERIC | CS_READONLY | CS_WORDWRAP;

// The eight rows of the Highlight Lines dialog, after its four header texts.
TEST_F(EnglishModule, HighlightDialogHasEightRules) {
  const DialogTemplate* d = LoadDialogTemplate(module, IDD_VIEW_HIGHLIGHT);
  ASSERT_NE(d, nullptr);
  // 4 header texts, 8 rules of 4 controls, and 4 buttons: 4 + 32 + 4 = 40. The ASSERT also keeps
  // the index arithmetic below within the vector.
  ASSERT_EQ(d->controls.size(), 40u);
  for (int n = 0; n < 8; ++n) {
    // The ids of a rule follow one another, and the next rule starts IDC_HIGHLIGHT_STEP higher.
    // Code that turns an id back into a rule and a column can rely on this spacing.
    const unsigned first = IDC_HIGHLIGHT_PATTERN + unsigned(n) * IDC_HIGHLIGHT_STEP;
    // Rule 0 is at y 122 and rule 7 at 122 - 98 = 24, between the header texts at 137 and the
    // buttons at 3.
    const int y = 122 - 14 * n;
    const struct {
      ControlKind kind;
      const char* text;
      // The button is 2 units higher than the field and starts 1 unit lower, at y - 1, so both are
      // centred on the same line.
      int x, y, cx, cy;
    } row[4] = {{CTL_ENTRYFIELD, "", 8, y, 124, 10},
                {CTL_CHECKBOX, "", 155, y, 10, 10},
                {CTL_CHECKBOX, "", 198, y, 10, 10},
                {CTL_PUSHBUTTON, "Colour...", 222, y - 1, 52, 12}};
    for (int k = 0; k < 4; ++k) {
      // Skips the 4 header texts, then 4 controls for each earlier rule. Rule 7's last control is
      // at 4 + 28 + 3 = 35, just before the buttons at 36.
      const ControlTemplate& c = d->controls[size_t(4 + 4 * n + k)];
      // Adds the rule and control number to a failure message, since the checks in the loop share
      // the same source lines.
      SCOPED_TRACE("rule " + std::to_string(n) + " control " + std::to_string(k));
      EXPECT_EQ(c.id, first + unsigned(k));
      EXPECT_EQ(c.kind, row[k].kind);
      EXPECT_EQ(c.text, row[k].text);
      EXPECT_EQ(c.x, row[k].x);
      EXPECT_EQ(c.y, row[k].y);
      EXPECT_EQ(c.cx, row[k].cx);
      EXPECT_EQ(c.cy, row[k].cy);
    }
  }
  // The closing buttons in template order. Their ids do not follow one another, so each is written
  // out; y, height and kind are the same for the four and stand in the loop.
  const struct {
    unsigned id;
    const char* text;
    uint32_t style;
    int x, cx;
  } buttons[4] = {{1, "~OK", CS_DEFAULT | CS_GROUP, 6, 40},
                  {11996, "C~lear all", 0, 52, 50},
                  {2, "Cancel", 0, 108, 40},
                  {11997, "~Help", CS_HELP, 234, 40}};
  for (int k = 0; k < 4; ++k) {
    const ControlTemplate& c = d->controls[size_t(36 + k)];
    EXPECT_EQ(c.id, buttons[k].id);
    EXPECT_EQ(c.kind, CTL_PUSHBUTTON);
    EXPECT_EQ(c.text, buttons[k].text);
    // The mask leaves out style bits that the row does not state, so an additional bit outside
    // ROW_STYLES does not fail here.
    EXPECT_EQ(c.style & ROW_STYLES, buttons[k].style);
    EXPECT_EQ(c.x, buttons[k].x);
    EXPECT_EQ(c.y, 3);
    EXPECT_EQ(c.cx, buttons[k].cx);
    EXPECT_EQ(c.cy, 13);
  }
}

TEST_F(EnglishModule, DialogsHaveTheirFramesAndPlaces) {
  for (const DialogRow& row : DIALOGS) {
    const DialogTemplate* d = LoadDialogTemplate(module, row.id);
    // An ASSERT because the lines below read through the pointer; the first missing dialog ends
    // the test.
    ASSERT_NE(d, nullptr) << row.id;
    EXPECT_EQ(d->id, row.id);
    EXPECT_EQ(d->title, row.title) << row.id;
    // Compared without a mask, unlike the control styles.
    EXPECT_EQ(d->style, row.style) << row.id;
    EXPECT_EQ(d->x, row.x) << row.id;
    EXPECT_EQ(d->y, row.y) << row.id;
    EXPECT_EQ(d->cx, row.cx) << row.id;
    EXPECT_EQ(d->cy, row.cy) << row.id;
    EXPECT_EQ(d->controls.size(), row.controls) << row.id;
  }
}

TEST_F(EnglishModule, EveryControlInTemplateOrder) {
  size_t index = 0;
  unsigned dialog = 0;
  for (const ControlRow& row : CONTROLS) {
    // A change of dialog starts the position at 0 again. The initial value 0 is no dialog's number
    // in the table, so the first row takes this branch too. Rows of one dialog split into two
    // groups would be compared with the wrong controls.
    if (row.dialog != dialog) index = 0, dialog = row.dialog;
    const DialogTemplate* d = LoadDialogTemplate(module, row.dialog);
    ASSERT_NE(d, nullptr) << row.dialog;
    // Catches a table with more rows than the template has controls before the vector is read past
    // its end. The opposite case, too few rows, is left to the count in DIALOGS.
    ASSERT_LT(index, d->controls.size()) << row.dialog;
    const ControlTemplate& c = d->controls[index++];
    // Names dialog and control in a failure message, for example "11700/11701".
    SCOPED_TRACE(std::to_string(row.dialog) + "/" + std::to_string(row.id));
    EXPECT_EQ(c.id, row.id);
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.text, row.text);
    // Bits outside the mask are ignored here; SpecialControls looks at some of them, such as the
    // notebook's tab styles.
    EXPECT_EQ(c.style & ROW_STYLES, row.style);
    EXPECT_EQ(c.x, row.x);
    EXPECT_EQ(c.y, row.y);
    EXPECT_EQ(c.cx, row.cx);
    EXPECT_EQ(c.cy, row.cy);
  }
}

// Checks the properties for which ControlRow has no column: the icon resource, the font, and style
// bits outside ROW_STYLES.
TEST_F(EnglishModule, SpecialControls) {
  const DialogTemplate* exitDlg = LoadDialogTemplate(module, IDD_EXIT);
  ASSERT_NE(exitDlg, nullptr);
  ASSERT_NE(exitDlg->Control(IDC_EXIT_ICON), nullptr);
  // The icon control names the resource it shows; this is the same id under which IconInFourForms
  // loads the icon.
  EXPECT_EQ(exitDlg->Control(IDC_EXIT_ICON)->resourceId, unsigned(ID_MAIN_WINDOW));

  const DialogTemplate* rp = LoadDialogTemplate(module, IDD_RUNNING_PROCESSES);
  ASSERT_NE(rp, nullptr);
  // List and header must have the same monospaced font, because the header "Pid  Thrds Name" lines
  // up with the list's columns by blanks alone. An empty font, as for the count, means that the
  // template sets none.
  EXPECT_EQ(rp->Control(IDC_RP_LIST)->font, "10.System Monospaced");
  EXPECT_EQ(rp->Control(IDC_RP_HEADER)->font, "10.System Monospaced");
  EXPECT_EQ(rp->Control(IDC_RP_COUNT)->font, "");

  const DialogTemplate* settings = LoadDialogTemplate(module, IDD_SETTINGS);
  ASSERT_NE(settings, nullptr);
  // The complete style value, not a single bit, so a further notebook style also fails. The
  // refresh field below is tested for CS_FASTSPIN alone.
  EXPECT_EQ(settings->Control(IDC_SET_NOTEBOOK)->style,
            uint32_t(CS_NB_BACKPAGES_BR | CS_NB_MAJORTABS_RIGHT | CS_NB_ROUNDTABS | CS_NB_SPIRALBIND |
                     CS_NB_STATUS_CENTER));

  const DialogTemplate* display = LoadDialogTemplate(module, IDD_PAGE_DISPLAY);
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->Control(IDC_DISPLAY_REFRESH_SECONDS)->style & CS_FASTSPIN);
}

TEST_F(EnglishModule, MissingResourcesAreNotFound) {
  // A number is looked up among the resources of the kind asked for. 11701 exists as a check box
  // in the exit dialog, yet it is no dialog and gives null.
  EXPECT_EQ(LoadDialogTemplate(module, 11701), nullptr);  // a control, not a dialog
  EXPECT_EQ(LoadDialogTemplate(module, 11999), nullptr);
  // A null module gives null as well, as the string functions give "".
  EXPECT_EQ(LoadDialogTemplate(nullptr, IDD_EXIT), nullptr);
  // 11508 is a string's number but not a subtable's, so the two kinds keep their numbers apart.
  EXPECT_EQ(LoadHelpSubTable(module, 11508), nullptr);
  EXPECT_EQ(LoadIcon(module, 11001), nullptr);
  EXPECT_EQ(LoadBitmap(module, 200), nullptr);
  // The same rule inside a dialog: 11702 is another dialog and no control of this one.
  EXPECT_EQ(LoadDialogTemplate(module, IDD_EXIT)->Control(11702), nullptr);
}

TEST_F(EnglishModule, HelpTableAndSubtables) {
  const HelpTable* table = LoadHelpTable(module, ID_MAIN_WINDOW);
  ASSERT_NE(table, nullptr);
  const std::vector<std::vector<unsigned>> windows = {
      {11000, 11501, 11000}, {11700, 11502, 11700}, {11702, 11503, 11702}, {11733, 11505, 11733},
      {11719, 11504, 11719}, {11739, 11506, 11739}, {11800, 11507, 11800}, {11980, 11520, 11980},
      {11991, 11521, 11991}, {12100, 11522, 12100}, {12210, 11523, 12210}};
  ASSERT_EQ(table->entries.size(), windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_EQ(table->entries[i].window, windows[i][0]);
    EXPECT_EQ(table->entries[i].subtable, windows[i][1]);
    EXPECT_EQ(table->entries[i].generalPanel, windows[i][2]);
  }

  // Subtables as control -> panel lists, in order; 0 = "panel of its own number".
  const std::vector<std::pair<unsigned, std::vector<std::pair<unsigned, unsigned>>>> subtables = {
      {11501, {{11201, 0}, {11202, 0}, {11203, 0}, {11204, 0}, {11205, 0}, {11206, 0}, {11207, 0},
               {11208, 0}, {11209, 0}, {11211, 0}, {11210, 0}, {11212, 0}, {11213, 0}, {11214, 0},
               {11215, 0}, {11216, 0}, {11217, 0}, {11218, 0}, {11219, 0}, {11220, 0}, {11221, 0},
               {11222, 0}, {11223, 0}, {11224, 0}, {11240, 0}, {11241, 0}, {11242, 0}, {11243, 0},
               {11244, 0}, {11245, 0}, {11250, 0}, {11971, 0}, {11972, 0}, {11973, 0}, {11974, 11971},
               {11975, 11971},
               {11976, 11971}}},
      {11502, {{11701, 0}, {11700, 11502}}},
      {11503, {{11709, 0}, {11704, 0}, {11707, 0}, {11705, 0}, {11710, 0}, {11711, 11503}}},
      {11504, {{11721, 11504}, {11722, 0}, {11723, 0}, {11726, 0}, {11727, 0}, {11728, 0}, {11729, 0},
               {11730, 0}, {11731, 0}, {11772, 0}, {11778, 0}, {11732, 11504}}},
      {11505, {{11735, 0}, {11736, 0}, {11737, 0}, {11738, 11505}}},
      {11506, {{11742, 0}, {11744, 0}, {11745, 0}, {11749, 0}, {11750, 0}, {11752, 0}, {11753, 0},
               {11755, 0}, {11756, 0}, {11774, 0}, {11776, 0}, {11758, 0}, {11760, 0}, {11761, 0},
               {11762, 0}, {11777, 0}, {11763, 0}, {11764, 0}, {11765, 0}, {11766, 0}, {11769, 0},
               {11968, 0}, {11970, 0}, {11767, 11506}}},
      {11507, {{11803, 0}, {11804, 11507}}},
      {11520, {{11982, 0}, {11983, 0}, {11984, 0}, {11986, 0}, {11987, 11983}, {11988, 11984},
               {11989, 0}, {12201, 12202}, {12202, 0}, {11990, 11520}}},
      {11522, {{12102, 0}, {12103, 0}, {12105, 12103}, {12107, 12103}, {12109, 12103}, {12111, 0},
               {12113, 12111}, {12115, 12111}, {12117, 0}, {12118, 0}, {12120, 12100}}},
      {11523, {{12211, 0}, {12212, 0}, {12213, 12211}, {12214, 12211}, {12215, 12211}}}};
  for (const auto& sub : subtables) {
    const HelpSubTable* t = LoadHelpSubTable(module, sub.first);
    ASSERT_NE(t, nullptr) << sub.first;
    ASSERT_EQ(t->entries.size(), sub.second.size()) << sub.first;
    for (size_t i = 0; i < t->entries.size(); ++i) {
      unsigned panel = sub.second[i].second ? sub.second[i].second : sub.second[i].first;
      EXPECT_EQ(t->entries[i].control, sub.second[i].first) << sub.first << " entry " << i;
      EXPECT_EQ(t->entries[i].panel, panel) << sub.first << " entry " << i;
    }
  }
  // The eight rules of the highlight dialog share the panels of the first.
  const HelpSubTable* rules = LoadHelpSubTable(module, IDH_VIEW_HIGHLIGHT);
  ASSERT_NE(rules, nullptr);
  ASSERT_EQ(rules->entries.size(), 34u);
  for (unsigned n = 0; n < 8; ++n)
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(rules->PanelFor(12011 + 10 * n + k), 12011 + k);
  EXPECT_EQ(rules->PanelFor(11996), 11996u);
  EXPECT_EQ(rules->PanelFor(11997), 11521u);
  const HelpSubTable* main = LoadHelpSubTable(module, IDH_MAIN_WINDOW);
  EXPECT_EQ(main->PanelFor(IDM_ABOUT), 0u);
  EXPECT_EQ(main->PanelFor(IDM_RUNNING_PROCESSES), 0u);
}

TEST_F(EnglishModule, IconInFourForms) {
  const IconResource* icon = LoadIcon(module, ID_MAIN_WINDOW);
  ASSERT_NE(icon, nullptr);
  // Edge length and number of colours; the forms are square, so one length serves for width and
  // height. The order is part of the check.
  const int forms[4][2] = {{64, 16}, {32, 16}, {40, 256}, {40, 16}};
  ASSERT_EQ(icon->forms.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const ImageForm& f = icon->forms[size_t(i)];
    EXPECT_EQ(f.width, forms[i][0]);
    EXPECT_EQ(f.height, forms[i][0]);
    EXPECT_EQ(f.colors, forms[i][1]);
    // One value per pixel, without padding at the row ends. An ASSERT, as front() and the index
    // below need the pixels to be there.
    ASSERT_EQ(f.argb.size(), size_t(f.width * f.height));
    std::set<uint32_t> colours(f.argb.begin(), f.argb.end());
    // A blank or damaged picture would have fewer than 4 different values. The upper bound counts
    // the transparent value too: a 16-colour form may hold at most 16 in all.
    EXPECT_GE(colours.size(), 4u);
    EXPECT_LE(colours.size(), size_t(f.colors));
    // The top byte is the opacity: 0 lets the background through and 0xFF covers it.
    EXPECT_EQ(f.argb.front() >> 24, 0u);                              // transparent corner
    // Half of the pixels plus 4 is the fifth pixel of the middle row: for a 32 by 32 form 512 + 4
    // = 516, which is row 16, column 4.
    EXPECT_EQ(f.argb[size_t(f.width * f.height / 2 + 4)] >> 24, 0xFFu);  // opaque middle
  }
}

// The module exports DummyFunction and no other function.
TEST_F(EnglishModule, DummyFunctionIsTheOnlyExportedFunction) {
  // Lists the symbols that the file itself defines for other modules. The quotes keep a path with
  // blanks together in the shell.
  std::string cmd = "nm -D --defined-only '" + ModulePath() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  std::vector<std::string> functions;
  bool data = false;
  while (fgets(line, sizeof line, p)) {
    char type = 0;
    char name[400] = "";
    // A line has an address, a type letter and a name; the address is skipped. Lines of another
    // shape are passed over. The width 399 leaves one byte of name for the terminator.
    if (sscanf(line, "%*s %c %399s", &type, name) != 2) continue;
    // T and t are code, W is a weak symbol and i an indirect function. Data symbols have other
    // letters and are not counted as functions.
    if (type == 'T' || type == 'W' || type == 'i' || type == 't') functions.push_back(name);
    if (std::string(name) == "VrnResourceData") data = true;
  }
  // A failed nm prints no symbols, so its exit status is checked before the lists are judged.
  ASSERT_EQ(pclose(p), 0) << "nm failed";
  // Comparing whole vectors demands exactly one function: a second one fails, and so does an empty
  // list.
  EXPECT_EQ(functions, std::vector<std::string>{"DummyFunction"});
  EXPECT_TRUE(data);

  void* lib = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  // dlsym returns an untyped pointer, so the cast must state the signature, here no arguments and
  // no result.
  auto fn = reinterpret_cast<void (*)()>(dlsym(lib, "DummyFunction"));
  ASSERT_NE(fn, nullptr);
  // The check is that the call returns; there is no result to compare. The library must stay
  // loaded until then, so dlclose comes last.
  fn();
  dlclose(lib);
}

}  // namespace
