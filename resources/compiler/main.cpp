// vrnrc: compiles a resource script into a C++ source holding the resources.
//   vrnrc SCRIPT OUTPUT.cpp [--symbol NAME] [--hidden]
// On any fault it prints "file:line: message", writes no output and exits 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "block_writer.h"
#include "script_parser.h"

int main(int argc, char** argv) {
  std::string script, output, symbol = "VrnResourceData";
  bool hidden = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--symbol") && i + 1 < argc) symbol = argv[++i];
    else if (!std::strcmp(argv[i], "--hidden")) hidden = true;
    else if (script.empty()) script = argv[i];
    else if (output.empty()) output = argv[i];
    else script.clear(), i = argc;
  }
  if (script.empty() || output.empty()) {
    std::fprintf(stderr, "usage: vrnrc SCRIPT OUTPUT.cpp [--symbol NAME] [--hidden]\n");
    return 2;
  }
  std::remove(output.c_str());  // a failed run must not leave an old output behind

  ResourceScript parsed;
  std::string error;
  if (!ParseResourceScript(script, parsed, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  size_t slash = script.rfind('/');
  std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
  std::string src = ResourceBlockSource(BuildResourceBlock(parsed), symbol, hidden, name);

  std::string tmp = output + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src;
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
