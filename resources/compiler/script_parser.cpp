#include "script_parser.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "resource_format.h"
#include "script_lexer.h"

namespace {

struct Flag {
  const char* name;
  uint32_t bit;
};

const Flag DIALOG_FLAGS[] = {
    {"TITLEBAR", DS_TITLEBAR},       {"BORDER", DS_BORDER},         {"MINBUTTON", DS_MINBUTTON},
    {"SCREENPOS", DS_SCREENPOS},     {"NOOWNERMOVE", DS_NOOWNERMOVE}, {"PAGE", DS_PAGE}};

const Flag CONTROL_FLAGS[] = {
    {"DEFAULT", CS_DEFAULT},     {"HELP", CS_HELP},         {"GROUP", CS_GROUP},
    {"TABSTOP", CS_TABSTOP},     {"READONLY", CS_READONLY}, {"WORDWRAP", CS_WORDWRAP},
    {"RIGHT", CS_RIGHT},         {"HSCROLL", CS_HSCROLL},   {"NUMERIC", CS_NUMERIC},
    {"FASTSPIN", CS_FASTSPIN},   {"DISABLED", CS_DISABLED}, {"BACKPAGES_BR", CS_NB_BACKPAGES_BR},
    {"MAJORTABS_RIGHT", CS_NB_MAJORTABS_RIGHT},           {"ROUNDTABS", CS_NB_ROUNDTABS},
    {"SPIRALBIND", CS_NB_SPIRALBIND},                     {"STATUS_CENTER", CS_NB_STATUS_CENTER}};

const Flag MENU_FLAGS[] = {{"CHECKABLE", MA_CHECKABLE}, {"CHECKED", MA_CHECKED}, {"DISABLED", MA_DISABLED}};

const std::map<std::string, ControlKind> CONTROL_KINDS = {
    {"PUSHBUTTON", CTL_PUSHBUTTON}, {"CHECKBOX", CTL_CHECKBOX}, {"RADIOBUTTON", CTL_RADIOBUTTON},
    {"GROUPBOX", CTL_GROUPBOX},     {"TEXT", CTL_TEXT},         {"ENTRYFIELD", CTL_ENTRYFIELD},
    {"LISTBOX", CTL_LISTBOX},       {"ICON", CTL_ICON},         {"NOTEBOOK", CTL_NOTEBOOK},
    {"SPINBUTTON", CTL_SPINBUTTON}, {"BITMAP", CTL_BITMAP}};

// Looked up after the key name has been upper-cased, so "Esc" and "ESC" are the same key. Block
// keywords and style names, in contrast, must match in case.
const std::map<std::string, uint32_t> KEY_NAMES = {
    {"SPACE", VK_SPACE},   {"ENTER", VK_ENTER},   {"ESC", VK_ESC},           {"TAB", VK_TAB},
    {"BACKSPACE", VK_BACKSPACE}, {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"HOME", VK_HOME},
    {"END", VK_END},       {"PAGEUP", VK_PAGEUP}, {"PAGEDOWN", VK_PAGEDOWN}, {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},   {"UP", VK_UP},         {"DOWN", VK_DOWN}};

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An IMAGE id used by a dialog control, kept with its line so that Run can still point at the
// control when the id proves undefined.
struct ImageRef {
  int line;
  ControlKind kind;
  unsigned id;
};

class Parser {
 public:
  Parser(const std::string& path, ResourceScript& script) : path_(path), s_(script) {
    size_t slash = path.rfind('/');
    // "res/app.rc" gives "res" and "app.rc" gives ".". For "/app.rc" the result is empty, and the
    // slash ReadFile inserts makes the root path again.
    dir_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }

  bool Run(std::string& error);

 private:
  // ---- line cursor ----
  bool Next() {  // the next line with tokens into t_; false at the end of the file
    std::string lexError;
    while (std::getline(in_, line_)) {
      ++lineNo_;
      // A lexer fault returns false just as the end of the file does; callers tell the two apart
      // by whether error_ is set.
      if (!SplitScriptLine(line_, t_, lexError)) return Fail(lexError);
      if (!t_.empty()) return true;
    }
    atEnd_ = true;
    t_.clear();
    return false;
  }
  bool Fail(const std::string& msg, int line = 0) {
    if (error_.empty())
      error_ = path_ + ":" + std::to_string(line ? line : lineNo_) + ": " + msg;
    return false;
  }
  bool IsWord(size_t i, const char* w) const {
    return i < t_.size() && t_[i].kind == TOK_WORD && t_[i].text == w;
  }
  // Both bounds are inclusive, and `out` is written only on success.
  bool Number(size_t i, const char* what, long long lo, long long hi, long long& out) {
    if (i >= t_.size()) return Fail(std::string("missing ") + what);
    if (t_[i].kind != TOK_NUMBER) return Fail(std::string(what) + " must be a number, not '" + t_[i].text + "'");
    if (t_[i].value < lo || t_[i].value > hi)
      return Fail(std::string(what) + " " + t_[i].text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    out = t_[i].value;
    return true;
  }
  // With the default lower bound an id is 1..65535. Zero is refused, which leaves it free to mean
  // "not given", as ParseDialog uses it for the image id.
  bool Id(size_t i, const char* what, unsigned& out, long long lo = 1) {
    long long v;
    if (!Number(i, what, lo, 65535, v)) return false;
    out = unsigned(v);
    return true;
  }
  bool Coord(size_t i, const char* what, int& out) {
    long long v;
    if (!Number(i, what, -32768, 32767, v)) return false;
    out = int(v);
    return true;
  }
  bool Text(size_t i, const char* what, std::string& out) {
    if (i >= t_.size()) return Fail(std::string("missing ") + what);
    if (t_[i].kind != TOK_TEXT) return Fail(std::string(what) + " must be a quoted text");
    out = t_[i].text;
    return true;
  }
  // Succeeds when the line ends before token i; otherwise the first surplus token is named in the
  // error.
  bool NoMore(size_t i) {
    return i >= t_.size() || Fail("unexpected '" + t_[i].text + "'");
  }
  // Block lines until END; `what` names the block for a missing END.
  bool BlockLine(const std::string& what, int startLine, bool& end) {
    // Running out of lines without a recorded error means END is missing; the message points at
    // the line that opened the block, not at the end of the file.
    if (!Next()) return error_.empty() ? Fail(what + " has no END", startLine) : false;
    // The callers' loops stop both at END and on a fault, so after the loop they must look at
    // error_ to learn which it was. An END followed by more tokens counts as a fault.
    end = IsWord(0, "END");
    return !end || NoMore(1);
  }
  // Takes all tokens from i to the end of the line, so no NoMore is needed after it. Bits are only
  // added to `bits`, which the caller must have initialised. FONT and IMAGE are accepted only when
  // the caller passes a place for them; for menu items, which pass null for both, they are unknown
  // styles.
  template <size_t N>
  bool Flags(size_t i, const Flag (&table)[N], uint32_t& bits, std::string* font, unsigned* image) {
    for (; i < t_.size(); ++i) {
      const Token& tok = t_[i];
      if (tok.kind != TOK_WORD) return Fail("unexpected '" + tok.text + "'");
      if (font && tok.text == "FONT") {
        // The increment steps onto the argument and the loop's own step then passes it. When FONT
        // ends the line, Text reports the missing name.
        if (!Text(++i, "font name", *font)) return false;
        continue;
      }
      if (image && tok.text == "IMAGE") {
        if (!Id(++i, "image id", *image)) return false;
        continue;
      }
      bool known = false;
      for (const Flag& f : table)
        if (tok.text == f.name) {
          bits |= f.bit;
          known = true;
        }
      // This word clears a bit instead of setting one, so it cannot be a table entry. Comparing
      // the table's address limits it to controls; in a menu item or dialog header it is an
      // unknown style.
      if (tok.text == "NOAUTOSCROLL" && &table[0] == &CONTROL_FLAGS[0]) {
        bits &= ~uint32_t(CS_AUTOSCROLL);
        known = true;
      }
      if (!known) return Fail("unknown style '" + tok.text + "'");
    }
    return true;
  }

  bool ParseModule();
  bool ParseStrings();
  bool ParseMenuItems(std::vector<MenuItem>& items, const std::string& what, int startLine, int depth);
  bool ParseMenu();
  bool ParseAccel();
  bool ParseDialog();
  bool ParseHelpTable();
  bool ParseHelpSubTable();
  bool ParseIcon();
  bool ParseForm(ImageForm& form);
  bool ParseBitmap();
  bool ReadFile(const std::string& name, ImageForm& form);
  // insert() tells in `second` whether the id was new, so one call both checks and records it.
  bool NewId(std::set<unsigned>& used, unsigned id, const char* what) {
    return used.insert(id).second || Fail(std::string("duplicate ") + what + " " + std::to_string(id));
  }

  std::string path_, dir_, line_, error_;
  ResourceScript& s_;
  std::ifstream in_;
  std::vector<Token> t_;
  int lineNo_ = 0;
  bool atEnd_ = false;
  bool haveModule_ = false;
  // One set for each kind of id, so a menu and a dialog may share a number. These sets last for
  // the whole script, except itemIds_, which ParseMenu empties for each menu.
  std::set<unsigned> itemIds_, stringIds_, menuIds_, accelIds_, dialogIds_, helpIds_, helpSubIds_, iconIds_, bitmapIds_;
  std::vector<ImageRef> imageRefs_;
};

bool Parser::Run(std::string& error) {
  in_.open(path_);
  if (!in_) {
    error = path_ + ":0: cannot open the resource script";
    return false;
  }
  bool ok = true;
  while (ok && Next()) {
    // The conditional makes a copy, which the reference keeps alive; the block parsers can
    // therefore refill t_ without harm to kw. A line that starts with a number or a text gives an
    // empty keyword and ends in the unknown-kind error.
    const std::string& kw = t_[0].kind == TOK_WORD ? t_[0].text : std::string();
    if (kw == "MODULE") ok = ParseModule();
    else if (kw == "STRINGTABLE") ok = ParseStrings();
    else if (kw == "MENU") ok = ParseMenu();
    else if (kw == "ACCELTABLE") ok = ParseAccel();
    else if (kw == "DIALOG") ok = ParseDialog();
    else if (kw == "HELPTABLE") ok = ParseHelpTable();
    else if (kw == "HELPSUBTABLE") ok = ParseHelpSubTable();
    else if (kw == "ICON") ok = ParseIcon();
    else if (kw == "BITMAP") ok = ParseBitmap();
    else ok = Fail("unknown resource kind '" + t_[0].text + "'");
  }
  // `ok` stays true when Next stops on a lexer fault, so error_ has to be tested as well.
  if (ok && error_.empty()) {
    if (!haveModule_) Fail("no MODULE block with the language letter", lineNo_ ? lineNo_ : 1);
    for (const ImageRef& r : imageRefs_) {
      // Icons and bitmaps have separate id ranges: an ICON control that names an id defined only
      // as a BITMAP is an error.
      const std::set<unsigned>& ids = r.kind == CTL_ICON ? iconIds_ : bitmapIds_;
      if (!ids.count(r.id))
        Fail(std::string(r.kind == CTL_ICON ? "icon " : "bitmap ") + std::to_string(r.id) + " is not defined", r.line);
    }
  }
  error = error_;
  return error_.empty();
}

// LETTER and LANGUAGE are required, HELP and DESCRIPTION may be left out. The fields may come in
// any order.
bool Parser::ParseModule() {
  int start = lineNo_;
  if (haveModule_) return Fail("a second MODULE block");
  if (!NoMore(1)) return false;
  haveModule_ = true;
  bool end = false, letter = false;
  while (BlockLine("MODULE", start, end) && !end) {
    std::string key = t_[0].kind == TOK_WORD ? t_[0].text : std::string(), value;
    // The value is checked before the field name, so an unknown field without a value is reported
    // for its missing value.
    if (!Text(1, "value", value) || !NoMore(2)) return false;
    if (key == "LETTER") {
      if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return Fail("LETTER must be one letter");
      s_.info.letter = char(std::toupper(static_cast<unsigned char>(value[0])));
      letter = true;
    } else if (key == "LANGUAGE") {
      s_.info.language = value;
    } else if (key == "HELP") {
      s_.info.helpName = value;
    } else if (key == "DESCRIPTION") {
      s_.info.description = value;
    } else {
      return Fail("unknown MODULE field '" + t_[0].text + "'");
    }
  }
  if (!error_.empty()) return false;
  if (!letter) return Fail("MODULE has no LETTER", start);
  // Tests the stored text, so LANGUAGE "" is treated like a LANGUAGE that was left out.
  if (s_.info.language.empty()) return Fail("MODULE has no LANGUAGE", start);
  return true;
}

// A script may hold several STRINGTABLE blocks. Their strings are gathered in one list in script
// order, and an id may appear only once across all of them.
bool Parser::ParseStrings() {
  int start = lineNo_;
  if (!NoMore(1)) return false;
  bool end = false;
  while (BlockLine("STRINGTABLE", start, end) && !end) {
    unsigned id;
    std::string text;
    if (!Id(0, "string id", id) || !Text(1, "string text", text) || !NoMore(2)) return false;
    if (!NewId(stringIds_, id, "string")) return false;
    s_.strings.emplace_back(id, text);
  }
  return error_.empty();
}

// Calls itself for each SUBMENU, and each level consumes its own END. The menu's own entries are
// depth 0, so the deepest level accepted is MAX_MENU_DEPTH.
bool Parser::ParseMenuItems(std::vector<MenuItem>& items, const std::string& what, int startLine, int depth) {
  if (depth > resfmt::MAX_MENU_DEPTH) return Fail("submenus nested too deep");
  bool end = false;
  while (BlockLine(what, startLine, end) && !end) {
    MenuItem item{MI_ITEM, 0, std::string(), 0, {}};
    if (IsWord(0, "SEPARATOR")) {
      if (!NoMore(1)) return false;
      // A separator keeps id 0 and skips NewId, so one menu can hold many of them.
      item.kind = MI_SEPARATOR;
      items.push_back(item);
      continue;
    }
    if (!IsWord(0, "ITEM") && !IsWord(0, "SUBMENU"))
      return Fail("unknown menu entry '" + t_[0].text + "' (ITEM, SUBMENU or SEPARATOR)");
    bool sub = IsWord(0, "SUBMENU");
    if (!Id(1, "menu item id", item.id) || !Text(2, "menu item text", item.text) ||
        !Flags(3, MENU_FLAGS, item.attributes, nullptr, nullptr))
      return false;
    if (!NewId(itemIds_, item.id, "menu item id")) return false;
    if (sub) {
      item.kind = MI_SUBMENU;
      int subStart = lineNo_;
      // By now the id, text and attributes are stored in `item`; the nested call overwrites t_
      // with the submenu's lines.
      if (!ParseMenuItems(item.items, "SUBMENU " + std::to_string(item.id), subStart, depth + 1)) return false;
    }
    items.push_back(std::move(item));
  }
  return error_.empty();
}

bool Parser::ParseMenu() {
  int start = lineNo_;
  MenuTemplate menu{0, {}};
  if (!Id(1, "menu id", menu.id) || !NoMore(2) || !NewId(menuIds_, menu.id, "menu")) return false;
  // Item ids must be unique within one menu, its submenus included, but two menus may use the same
  // ones.
  itemIds_.clear();
  if (!ParseMenuItems(menu.items, "MENU", start, 0)) return false;
  s_.menus.push_back(std::move(menu));
  return true;
}

bool Parser::ParseAccel() {
  int start = lineNo_;
  AccelTable table{0, {}};
  if (!Id(1, "accelerator table id", table.id) || !NoMore(2) ||
      !NewId(accelIds_, table.id, "accelerator table"))
    return false;
  // The combinations already used in this table, as resolved key and modifiers.
  std::set<std::pair<uint32_t, uint32_t>> keys;
  bool end = false;
  while (BlockLine("ACCELTABLE", start, end) && !end) {
    AccelEntry e{0, 0, 0, std::string()};
    if (!IsWord(0, "KEY")) return Fail("accelerator lines start with KEY");
    if (!Text(1, "key name", e.keyName) || !Id(2, "command", e.command) || !NoMore(3)) return false;
    // "Ctrl+Shift+F5" becomes CTRL, SHIFT and F5: the last part is the key, the ones before it are
    // modifiers. With "Ctrl+" getline yields no empty last part, so CTRL itself is taken as the
    // key and refused as unknown. e.keyName keeps the spelling of the script.
    std::stringstream parts(e.keyName);
    std::string part, last;
    std::vector<std::string> names;
    while (std::getline(parts, part, '+')) names.push_back(Upper(part));
    if (names.empty()) return Fail("empty key name");
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      if (names[i] == "SHIFT") e.modifiers |= AM_SHIFT;
      else if (names[i] == "CTRL") e.modifiers |= AM_CTRL;
      else if (names[i] == "ALT") e.modifiers |= AM_ALT;
      else return Fail("unknown modifier '" + names[i] + "' in key '" + e.keyName + "'");
    }
    last = names.back();
    auto it = KEY_NAMES.find(last);
    if (it != KEY_NAMES.end()) {
      // The length and digit tests come first, so stoi sees one or two digits and cannot throw. F0
      // and F25 fail the range test, and a plain "F" is too short and falls through to the letter
      // keys.
      e.key = it->second;
    } else if (last.size() >= 2 && last.size() <= 3 && last[0] == 'F' && last.find_first_not_of("0123456789", 1) == std::string::npos &&
               std::stoi(last.substr(1)) >= 1 && std::stoi(last.substr(1)) <= 24) {
      // The function key codes are taken as consecutive: F5 is VK_F1 + 4.
      e.key = VK_F1 + uint32_t(std::stoi(last.substr(1)) - 1);
    } else if (last.size() == 1 && ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= '0' && last[0] <= '9'))) {
      e.key = static_cast<uint32_t>(last[0]);  // a letter or digit key is its upper-case character
    } else {
      return Fail("unknown key '" + e.keyName + "'");
    }
    // Compares the resolved values, not the spelling, so "Ctrl+Shift+A" and "shift+ctrl+a" are
    // duplicates. The same command may be bound to several keys.
    if (!keys.insert({e.key, e.modifiers}).second) return Fail("duplicate key '" + e.keyName + "'");
    table.entries.push_back(std::move(e));
  }
  if (!error_.empty()) return false;
  s_.accels.push_back(std::move(table));
  return true;
}

// The header is DIALOG id "title" x y cx cy followed by styles. Each control line has the same
// layout with the control kind as its first word.
bool Parser::ParseDialog() {
  int start = lineNo_;
  DialogTemplate d;
  // Flags only adds bits, so the style has to start from zero.
  d.style = 0;
  if (!Id(1, "dialog id", d.id) || !Text(2, "dialog title", d.title) || !Coord(3, "x", d.x) ||
      !Coord(4, "y", d.y) || !Coord(5, "cx", d.cx) || !Coord(6, "cy", d.cy) ||
      !Flags(7, DIALOG_FLAGS, d.style, &d.font, nullptr) || !NewId(dialogIds_, d.id, "dialog"))
    return false;
  // Control ids need to be unique only within their own dialog, hence a local set.
  std::set<unsigned> controlIds;
  bool end = false;
  while (BlockLine("DIALOG " + std::to_string(d.id), start, end) && !end) {
    ControlTemplate c{CTL_TEXT, 0, std::string(), 0, 0, 0, 0, 0, 0, std::string()};
    auto kind = t_[0].kind == TOK_WORD ? CONTROL_KINDS.find(t_[0].text) : CONTROL_KINDS.end();
    if (kind == CONTROL_KINDS.end()) return Fail("unknown control kind '" + t_[0].text + "'");
    c.kind = kind->second;
    // Must be set before Flags runs, since NOAUTOSCROLL works by removing this bit.
    if (c.kind == CTL_ENTRYFIELD) c.style = CS_AUTOSCROLL;
    if (!Id(1, "control id", c.id) || !Text(2, "control text", c.text) || !Coord(3, "x", c.x) ||
        !Coord(4, "y", c.y) || !Coord(5, "cx", c.cx) || !Coord(6, "cy", c.cy) ||
        !Flags(7, CONTROL_FLAGS, c.style, &c.font, &c.resourceId))
      return false;
    if (!NewId(controlIds, c.id, "control id")) return false;
    if (c.kind == CTL_ICON || c.kind == CTL_BITMAP) {
      // Zero can only mean that IMAGE was not given, because Id refuses 0.
      if (!c.resourceId) return Fail("an ICON or BITMAP control needs IMAGE id");
      // The image may be defined further down in the script, so the check is left to the end of
      // Run.
      imageRefs_.push_back({lineNo_, c.kind, c.resourceId});
    } else if (c.resourceId) {
      return Fail("IMAGE is only for ICON and BITMAP controls");
    }
    d.controls.push_back(std::move(c));
  }
  if (!error_.empty()) return false;
  s_.dialogs.push_back(std::move(d));
  return true;
}

// Lines are WINDOW window subtable panel. A window id may appear only once in a table, while
// several windows can share a subtable or a panel.
bool Parser::ParseHelpTable() {
  int start = lineNo_;
  HelpTable table{0, {}};
  if (!Id(1, "help table id", table.id) || !NoMore(2) || !NewId(helpIds_, table.id, "help table"))
    return false;
  std::set<unsigned> windows;
  bool end = false;
  while (BlockLine("HELPTABLE", start, end) && !end) {
    HelpTableEntry e{};
    if (!IsWord(0, "WINDOW")) return Fail("help table lines start with WINDOW");
    if (!Id(1, "window id", e.window) || !Id(2, "subtable id", e.subtable) ||
        !Id(3, "general help panel", e.generalPanel) || !NoMore(4) || !NewId(windows, e.window, "window"))
      return false;
    table.entries.push_back(e);
  }
  if (!error_.empty()) return false;
  s_.helpTables.push_back(std::move(table));
  return true;
}

bool Parser::ParseHelpSubTable() {
  int start = lineNo_;
  HelpSubTable table{0, {}};
  if (!Id(1, "help subtable id", table.id) || !NoMore(2) ||
      !NewId(helpSubIds_, table.id, "help subtable"))
    return false;
  std::set<unsigned> controls;
  bool end = false;
  // These lines have no keyword and start with the control id. END is still recognised, as
  // BlockLine tests for it before the line is read as numbers.
  while (BlockLine("HELPSUBTABLE", start, end) && !end) {
    HelpSubTableEntry e{};
    if (!Id(0, "control id", e.control) || !Id(1, "help panel", e.panel) || !NoMore(2) ||
        !NewId(controls, e.control, "help entry for"))
      return false;
    table.entries.push_back(e);
  }
  if (!error_.empty()) return false;
  s_.helpSubTables.push_back(std::move(table));
  return true;
}

bool Parser::ReadFile(const std::string& name, ImageForm& form) {
  std::string full = !name.empty() && name[0] == '/' ? name : dir_ + "/" + name;
  // Only a regular file holds an image: reading a folder makes the stream
  // throw, and a device such as /dev/zero never ends.
  struct stat st;
  if (stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail("cannot read image file '" + full + "': not a regular file");
  }
  FILE* f = std::fopen(full.c_str(), "rb");
  if (f == nullptr) return Fail("cannot read image file '" + full + "'");
  form.fileData.clear();
  char chunk[16384];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    form.fileData.insert(form.fileData.end(), chunk, chunk + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Fail("cannot read image file '" + full + "'");
  size_t dot = name.rfind('.');
  form.format = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : form.format) c = char(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

// FORM FILE "name" [width height colors]   or   FORM width height colors ... END
bool Parser::ParseForm(ImageForm& form) {
  long long v;
  if (IsWord(1, "FILE")) {
    std::string name;
    if (!Text(2, "file name", name)) return false;
    // The size is all or nothing: once a token follows the file name, width, height and colour
    // count must all be there.
    if (t_.size() > 3) {
      if (!Number(3, "width", 1, 1024, v)) return false;
      form.width = int(v);
      if (!Number(4, "height", 1, 1024, v)) return false;
      form.height = int(v);
      if (!Number(5, "colour count", 0, 1 << 24, v) || !NoMore(6)) return false;
      form.colors = int(v);
    }
    // The FILE variant is a single line without END, so it returns before any block line is read.
    return ReadFile(name, form);
  }
  int start = lineNo_;
  if (!Number(1, "width", 1, 1024, v)) return false;
  form.width = int(v);
  if (!Number(2, "height", 1, 1024, v)) return false;
  form.height = int(v);
  if (!Number(3, "colour count", 0, 1 << 24, v) || !NoMore(4)) return false;
  form.colors = int(v);
  // Belongs to this form alone. Rows are turned into colours as they are read, so a COLOR line
  // must come before the first ROW that uses its key.
  std::map<char, uint32_t> palette;
  int rows = 0;
  bool end = false;
  while (BlockLine("FORM", start, end) && !end) {
    if (IsWord(0, "COLOR")) {
      // Only the length of the token is tested, so the key may be a word, a digit or a quoted
      // text. A blank or "#" has to be quoted, since the lexer would otherwise skip it or start a
      // comment.
      if (t_.size() < 2 || t_[1].text.size() != 1) return Fail("COLOR needs a one-character key");
      if (!Number(2, "colour", 0, 0xFFFFFFFFll, v) || !NoMore(3)) return false;
      if (!palette.emplace(t_[1].text[0], uint32_t(v)).second) return Fail("duplicate colour key '" + t_[1].text + "'");
      // A colour count of 0 switches this limit off.
      if (form.colors > 0 && palette.size() > size_t(form.colors))
        return Fail("more colours than the form's " + std::to_string(form.colors));
    } else if (IsWord(0, "ROW")) {
      std::string row;
      if (!Text(1, "row", row) || !NoMore(2)) return false;
      // One byte is one pixel. A character outside ASCII takes several bytes and would count as
      // several pixels.
      if (int(row.size()) != form.width)
        return Fail("row has " + std::to_string(row.size()) + " pixels, the form is " + std::to_string(form.width) + " wide");
      if (++rows > form.height) return Fail("more rows than the form's height");
      for (char c : row) {
        auto it = palette.find(c);
        if (it == palette.end()) return Fail(std::string("colour key '") + c + "' has no COLOR");
        form.argb.push_back(it->second);
      }
    } else {
      return Fail("form lines are COLOR or ROW, not '" + t_[0].text + "'");
    }
  }
  if (!error_.empty()) return false;
  // With each row exactly `width` long, this check guarantees width * height entries in argb, in
  // script order: the rows "ab" and "ba" of a 2 x 2 form give a, b, b, a.
  if (rows != form.height) return Fail("form has " + std::to_string(rows) + " rows, its height is " + std::to_string(form.height), start);
  return true;
}

bool Parser::ParseIcon() {
  int start = lineNo_;
  IconResource icon{0, {}};
  if (!Id(1, "icon id", icon.id) || !NoMore(2) || !NewId(iconIds_, icon.id, "icon")) return false;
  bool end = false;
  while (BlockLine("ICON", start, end) && !end) {
    if (!IsWord(0, "FORM")) return Fail("icon lines are FORM blocks");
    ImageForm form;
    // ParseForm consumes the END of an inline form, so the next END seen by this loop closes the
    // icon.
    if (!ParseForm(form)) return false;
    icon.forms.push_back(std::move(form));
  }
  if (!error_.empty()) return false;
  // An icon may offer several forms but needs at least one.
  if (icon.forms.empty()) return Fail("icon has no FORM", start);
  s_.icons.push_back(std::move(icon));
  return true;
}

// A bitmap is one line with no END, and its image always comes from a file.
bool Parser::ParseBitmap() {
  BitmapResource b{0, {}};
  std::string name;
  if (!Id(1, "bitmap id", b.id) || !NewId(bitmapIds_, b.id, "bitmap")) return false;
  if (!IsWord(2, "FILE")) return Fail("BITMAP id FILE \"name\" expected");
  if (!Text(3, "file name", name) || !NoMore(4) || !ReadFile(name, b.image)) return false;
  // Only the file data and format of the image are filled in here; unlike an icon's FORM FILE, the
  // line has no place for a size.
  s_.bitmaps.push_back(std::move(b));
  return true;
}

}  // namespace

// Resources are appended as their blocks are completed, so after a false result `script` may hold
// those that came before the fault. Use it only when the result is true.
bool ParseResourceScript(const std::string& path, ResourceScript& script, std::string& error) {
  Parser p(path, script);
  return p.Run(error);
}
