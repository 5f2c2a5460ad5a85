// The resource compiler run as the build runs it: a faulty script fails with
// "file:line: message" and leaves no output.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

const char HEAD[] = "MODULE\n  LETTER \"Q\"\n  LANGUAGE \"Test\"\nEND\n";  // lines 1-4

std::string TestDir() {
  const char* d = getenv("VRN_TEST_DIR");
  std::string dir = d ? d : "/tmp";
  // Only the last folder level is made. If the folder exists already, mkdir fails and the folder
  // is used as it is.
  mkdir(dir.c_str(), 0755);
  return dir;
}

struct CompileResult {
  // The exit code of vrnrc, 127 when it could not be started, or -1 when it did not exit normally.
  int status;
  std::string err;
};

// Runs vrnrc on `script` written to NAME.vrc; output goes to NAME.cpp.
CompileResult Compile(const std::string& name, const std::string& script) {
  std::string dir = TestDir();
  std::string in = dir + "/" + name + ".vrc", out = dir + "/" + name + ".cpp", err = dir + "/" + name + ".err";
  // The temporary stream is destroyed at the end of the statement, so the script is flushed and
  // closed before the child reads it.
  std::ofstream(in) << script;
  std::ofstream(out) << "stale";  // must be gone after a failed run
  const char* bin = getenv("VRN_BIN_DIR");
  std::string vrnrc = std::string(bin ? bin : "bin") + "/vrnrc";
  pid_t pid = fork();
  if (pid == 0) {
    // The redirection has to come before execl, because the new program inherits the open error
    // stream.
    freopen(err.c_str(), "w", stderr);
    execl(vrnrc.c_str(), "vrnrc", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the test program, and 127 differs from the 0 and 1 that the tests expect.
    _exit(127);
  }
  int status = 0;
  // The error file is complete only once the child has ended, so it is read after this wait.
  waitpid(pid, &status, 0);
  std::stringstream text;
  text << std::ifstream(err).rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(ResourceCompiler, GoodScriptGivesSource) {
  // The string holds an escaped backslash and an escaped quote. The two F24 keys differ in their
  // modifiers, so they are no duplicates, and modifier and key names are accepted in either case.
  CompileResult r = Compile("good", std::string(HEAD) +
                              "STRINGTABLE\n  7 \"a\\\\b\\\"c\"\nEND\n"
                              "ACCELTABLE 1\n  KEY \"Ctrl+Alt+F24\" 5\n  KEY \"ctrl+f24\" 6\n"
                              "  KEY \"Shift+Ctrl+g\" 7\n  KEY \"Alt+0\" 8\nEND\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::stringstream src;
  src << std::ifstream(TestDir() + "/good.cpp").rdbuf();
  EXPECT_NE(src.str().find("VrnResourceData"), std::string::npos);
  // Default visibility keeps the data symbol exported even when a library is built with hidden
  // symbols.
  EXPECT_NE(src.str().find("visibility(\"default\")"), std::string::npos);
}

struct BadCase {
  // Also the stem of the script, output and error files in the test folder.
  const char* name;
  const char* body;  // follows the MODULE block (lines 1-4)
  // Counted over the whole script. In dup_string the second string 1 is on the third body line, so
  // 4 + 3 gives 7.
  int line;
  const char* message;
};

const BadCase BAD[] = {
    {"dup_string", "STRINGTABLE\n  1 \"a\"\n  1 \"b\"\nEND\n", 7, "duplicate string 1"},
    {"dup_control", "DIALOG 5 \"t\" 0 0 9 9\n  TEXT 6 \"a\" 0 0 1 1\n  CHECKBOX 6 \"b\" 0 0 1 1\nEND\n", 7,
     "duplicate control id 6"},
    {"dup_dialog", "DIALOG 5 \"t\" 0 0 9 9\nEND\nDIALOG 5 \"u\" 0 0 9 9\nEND\n", 7, "duplicate dialog 5"},
    {"dup_menu_item", "MENU 1\n  SUBMENU 2 \"a\"\n    ITEM 3 \"b\"\n  END\n  ITEM 3 \"c\"\nEND\n", 9,
     "duplicate menu item id 3"},
    {"dup_help_entry", "HELPSUBTABLE 9\n  1 1\n  1 2\nEND\n", 7, "duplicate help entry for 1"},
    {"dup_key", "ACCELTABLE 1\n  KEY \"F5\" 2\n  KEY \"f5\" 3\nEND\n", 7, "duplicate key"},
    {"unknown_kind", "DIALOG 5 \"t\" 0 0 9 9\n  SLIDER 6 \"a\" 0 0 1 1\nEND\n", 6, "unknown control kind 'SLIDER'"},
    {"unknown_style", "DIALOG 5 \"t\" 0 0 9 9\n  TEXT 6 \"a\" 0 0 1 1 BOLD\nEND\n", 6, "unknown style 'BOLD'"},
    {"unknown_resource", "\nTOOLBAR 3\n", 6, "unknown resource kind 'TOOLBAR'"},
    {"bad_escape", "STRINGTABLE\n  1 \"a\\qb\"\nEND\n", 6, "bad escape \\q"},
    {"bad_hex_escape", "STRINGTABLE\n  1 \"\\x4\"\nEND\n", 6, "bad escape \\x"},
    {"not_utf8", "STRINGTABLE\n  1 \"\\xC3(\"\nEND\n", 6, "not valid UTF-8"},
    {"open_text", "STRINGTABLE\n  1 \"abc\nEND\n", 6, "not closed"},
    {"missing_size", "DIALOG 5 \"t\" 0 0 9 9\n  TEXT 6 \"a\" 0 0 1\nEND\n", 6, "missing cy"},
    {"missing_text", "STRINGTABLE\n  1\nEND\n", 6, "missing string text"},
    {"text_not_quoted", "DIALOG 5 title 0 0 9 9\nEND\n", 5, "dialog title must be a quoted text"},
    {"id_range", "STRINGTABLE\n  70000 \"a\"\nEND\n", 6, "out of range"},
    {"bad_number", "DIALOG 5 \"t\" 0 0 9x 9\nEND\n", 5, "malformed number '9x'"},
    {"no_end", "STRINGTABLE\n  1 \"a\"\n", 5, "STRINGTABLE has no END"},
    {"unknown_key", "ACCELTABLE 1\n  KEY \"Hyper+F5\" 2\nEND\n", 6, "unknown modifier"},
    {"unknown_key_name", "ACCELTABLE 1\n  KEY \"F25\" 2\nEND\n", 6, "unknown key 'F25'"},
    {"two_letter_key", "ACCELTABLE 1\n  KEY \"Ctrl+GG\" 2\nEND\n", 6, "unknown key 'Ctrl+GG'"},
    {"dup_letter_key", "ACCELTABLE 1\n  KEY \"Ctrl+G\" 2\n  KEY \"ctrl+g\" 3\nEND\n", 7, "duplicate key"},
    {"row_width", "ICON 1\n  FORM 2 1 16\n    COLOR a 0xFF000000\n    ROW \"aaa\"\n  END\nEND\n", 8,
     "row has 3 pixels"},
    {"row_count", "ICON 1\n  FORM 2 2 16\n    COLOR a 0xFF000000\n    ROW \"aa\"\n  END\nEND\n", 6,
     "form has 1 rows"},
    {"unknown_colour", "ICON 1\n  FORM 2 1 16\n    COLOR a 0xFF000000\n    ROW \"ab\"\n  END\nEND\n", 8,
     "colour key 'b' has no COLOR"},
    {"too_many_colours", "ICON 1\n  FORM 1 1 1\n    COLOR a 0\n    COLOR b 1\n  END\nEND\n", 8,
     "more colours than"},
    {"missing_icon", "DIALOG 5 \"t\" 0 0 9 9\n  ICON 6 \"\" 0 0 1 1 IMAGE 77\nEND\n", 6, "icon 77 is not defined"},
    {"icon_without_image", "DIALOG 5 \"t\" 0 0 9 9\n  ICON 6 \"\" 0 0 1 1\nEND\n", 6, "needs IMAGE"},
    {"missing_file", "BITMAP 2 FILE \"nowhere.png\"\n", 5, "cannot read image file"},
    {"file_is_folder", "BITMAP 2 FILE \".\"\n", 5, "not a regular file"},
    {"file_is_device", "BITMAP 2 FILE \"/dev/zero\"\n", 5, "not a regular file"},
    {"deep_menu",
     "MENU 1\n SUBMENU 2 \"\"\n SUBMENU 3 \"\"\n SUBMENU 4 \"\"\n SUBMENU 5 \"\"\n SUBMENU 6 \"\"\n SUBMENU 7 \"\"\n"
     " SUBMENU 8 \"\"\n SUBMENU 9 \"\"\n SUBMENU 10 \"\"\n",
     14, "nested too deep"},
};

TEST(ResourceCompiler, FaultsFailWithFileAndLine) {
  for (const BadCase& c : BAD) {
    CompileResult r = Compile(c.name, std::string(HEAD) + c.body);
    std::string where = TestDir() + "/" + c.name + ".vrc:" + std::to_string(c.line) + ": ";
    // A status of exactly 1 tells a reported fault from a crash (-1) or a compiler that did not
    // start (127).
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    // With a start position of 0, rfind can match only at the beginning, so nothing may be printed
    // before the file and line.
    EXPECT_EQ(r.err.rfind(where, 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Compile put a stale output file there, so its absence shows that the failed run removed it.
    EXPECT_FALSE(Exists(TestDir() + "/" + c.name + ".cpp")) << c.name;
  }
}

TEST(ResourceCompiler, ModuleBlockIsRequired) {
  const struct {
    const char* name;
    const char* script;
    // Counted without HEAD in front. A missing MODULE is reported at the script's last line, here
    // 3, while a missing LETTER is reported at the line where MODULE opens.
    int line;
    const char* message;
  } cases[] = {
      {"no_module", "STRINGTABLE\n  1 \"a\"\nEND\n", 3, "no MODULE block"},
      {"no_letter", "MODULE\n  LANGUAGE \"x\"\nEND\n", 1, "MODULE has no LETTER"},
      {"long_letter", "MODULE\n  LETTER \"EN\"\nEND\n", 2, "one letter"},
      {"two_modules", "MODULE\n LETTER \"A\"\n LANGUAGE \"a\"\nEND\nMODULE\n", 5, "a second MODULE"},
  };
  for (const auto& c : cases) {
    CompileResult r = Compile(c.name, c.script);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err.rfind(TestDir() + "/" + c.name + ".vrc:" + std::to_string(c.line) + ": ", 0), 0u)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
