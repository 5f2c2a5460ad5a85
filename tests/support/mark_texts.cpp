// Makes the marked language module's script for the tests: a copy of a
// resource script with every text that the user sees wrapped in brackets
// ("~File" becomes "[~File]", a menu item's key name after "\t" stays
// outside), and the MODULE block's letter and language name replaced. Key
// names, fonts, file names, the help library and the icons stay as they are.
//   mark_texts IN.vrc OUT.vrc LETTER "LANGUAGE NAME"
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lines whose first quoted text is shown to the user.
const std::set<std::string> SHOWN = {"ITEM",     "SUBMENU",  "DIALOG",     "PUSHBUTTON", "CHECKBOX",
                                     "RADIOBUTTON", "GROUPBOX", "TEXT",     "ENTRYFIELD", "LISTBOX",
                                     "NOTEBOOK", "SPINBUTTON"};

std::string FirstWord(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  return word;
}

bool IsNumber(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

// Wraps the first quoted text of `line` in brackets, unless it is empty.
std::string Mark(const std::string& line) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return line;
  size_t close = open + 1;
  while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
  if (close >= line.size() || close == open + 1) return line;
  std::string text = line.substr(open + 1, close - open - 1);
  const size_t tab = text.find("\\t");
  if (tab == std::string::npos)
    text = "[" + text + "]";
  else
    text = "[" + text.substr(0, tab) + "]" + text.substr(tab);
  return line.substr(0, open + 1) + text + line.substr(close);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mark_texts IN.vrc OUT.vrc LETTER \"LANGUAGE NAME\"\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mark_texts: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream out;
  bool inModule = false;
  bool inStrings = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string word = FirstWord(line);
    if (word == "MODULE") inModule = true;
    if (word == "STRINGTABLE") inStrings = true;
    if (word == "END") inModule = inStrings = false;
    if (inModule && word == "LETTER")
      line = std::string("  LETTER \"") + argv[3] + "\"";
    else if (inModule && word == "LANGUAGE")
      line = std::string("  LANGUAGE \"") + argv[4] + "\"";
    else if (SHOWN.count(word) || (inStrings && IsNumber(word)))
      line = Mark(line);
    out << line << '\n';
  }
  std::ofstream file(argv[2], std::ios::trunc);
  file << out.str();
  return file.flush() ? 0 : 1;
}
