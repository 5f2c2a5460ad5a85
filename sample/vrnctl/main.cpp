// vrnctl: controls the trace server from the command line: status, stop,
// the global trace file, a shell client that traces messages or lines of
// standard input, a live feed of the lines, waiting for a line, and a
// comparison of two runs' trace files.
#include <stdio.h>
#include <string.h>

#include "vrn_version.h"
#include "vrnctl.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* synopsis;  // after "vrnctl NAME"
  const char* text;
};

const Command COMMANDS[] = {
    {"status", RunStatus, "[--json]",
     "whether a server runs here: its pid, home directory, global trace\n"
     "file, registered processes and threads; without one, why the last\n"
     "start failed"},
    {"list", RunList, "", "the registered processes and threads with their files and switches"},
    {"stop", RunStop, "[--wait [--timeout SECONDS]]",
     "end the server (it closes every trace file with its footer); with\n"
     "--wait, return once it has ended (at most SECONDS, 30 by default)\n"
     "with its exit code"},
    {"trace", RunTrace, "[--name NAME] [--file FILE [--append]] [--quiet] [MESSAGE...]",
     "trace MESSAGE, or else each line of standard input, as NAME (default\n"
     "\"vrnctl\"), starting the server when none runs; with --file the lines\n"
     "also go to FILE, rewritten or, with --append, appended to"},
    {"global", RunGlobal, "on|off|close",
     "switch the global trace file on or off, or close it (with its footer),\n"
     "as the window's Global trace commands do"},
    {"follow", RunFollow, "[-n N] [FILTERS] [--json] [--color[=WHEN]]",
     "print every line the server produces from now on (first the last N it\n"
     "keeps); FILTERS: --name NAME, --pid PID, --tid TID, --grep RE [-i]"},
    {"wait", RunWait, "--match RE [FILTERS] [--timeout SECONDS] [--count N] [--kept]",
     "wait for a line that matches RE; exit 0 with the line, or 124 after\n"
     "SECONDS (default 30) with the last lines for context"},
    {"diff", RunDiff, "[--format T] [--mask RE]... [--marks] [--json] [OPTIONS] A B",
     "compare two trace files (or folders of them) with times, dates and\n"
     "ids masked; exit 0 equal, 1 different, 2 trouble"},
};

const Command* FindCommand(const char* name) {
  for (const Command& c : COMMANDS)
    if (strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void Usage(FILE* out) {
  fputs("Usage: vrnctl COMMAND [OPTIONS]\n"
        "Controls the " VRN_PRODUCT " trace server vrnserv from the command line.\n"
        "\n"
        "Commands:\n",
        out);
  for (const Command& c : COMMANDS) {
    fprintf(out, "  %s%s%s\n", c.name, *c.synopsis ? " " : "", c.synopsis);
    const char* text = c.text;
    while (*text) {
      const char* end = strchr(text, '\n');
      const size_t n = end ? static_cast<size_t>(end - text) : strlen(text);
      fprintf(out, "      %.*s\n", static_cast<int>(n), text);
      text += n + (end ? 1 : 0);
    }
  }
  fputs("  --help | --version\n"
        "\n"
        "The server is found through VRN_RUNTIME_DIR (default $XDG_RUNTIME_DIR/vrn,\n"
        "else /tmp/vrn-UID). Exit status: 0 success; 1 no server runs, a request\n"
        "could not be sent or a line was not taken; 2 a wrong command line. With\n"
        "stop --wait: the server's own exit code once it has ended. See vrnctl(1).\n",
        out);
}

}  // namespace

bool SayUsageError(const std::string& why) {
  fprintf(stderr, "vrnctl: %s\n", why.c_str());
  return false;
}

int main(int argc, char* argv[]) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("vrnctl (%s) %s\n", VRN_PRODUCT, VRN_VERSION);
    return 0;
  }
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const Command* command = FindCommand(argv[1]);
  if (command == nullptr) {
    fprintf(stderr, "vrnctl: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
  }
  const int rc = command->run(std::vector<std::string>(argv + 2, argv + argc));
  if (rc != USAGE_ERROR) return rc;
  fprintf(stderr, "Usage: vrnctl %s%s%s\nTry 'vrnctl --help' for more.\n", command->name,
          *command->synopsis ? " " : "", command->synopsis);
  return 2;
}
