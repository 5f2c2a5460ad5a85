// vrnctl: controls the trace server from the command line: status, stop,
// and a shell client that traces messages or lines of standard input.
#include <stdio.h>
#include <string.h>

#include "vrn_version.h"
#include "vrnctl.h"

namespace {

// VRN_PRODUCT has to be a string literal macro, because it is joined with the neighbouring
// literals at compile time.
void Usage(FILE* out) {
  fputs("Usage: vrnctl COMMAND [OPTIONS]\n"
        "Controls the " VRN_PRODUCT " trace server vrnserv from the command line.\n"
        "\n"
        "Commands:\n"
        "  status       whether a server runs here: its pid, home directory, global\n"
        "               trace file, registered processes and threads; without one,\n"
        "               why the last start failed\n"
        "  stop [--wait [--timeout SECONDS]]\n"
        "               end the server (it closes every trace file with its footer);\n"
        "               with --wait, return once it has ended (at most SECONDS, 30\n"
        "               by default) with its exit code\n"
        "  trace [--name NAME] [--file FILE [--append]] [MESSAGE...]\n"
        "               trace MESSAGE, or else each line of standard input, as\n"
        "               NAME (default \"vrnctl\"), starting the server when none\n"
        "               runs; with --file the lines also go to FILE, rewritten or,\n"
        "               with --append, appended to\n"
        "  --help       show this text\n"
        "  --version    show the version\n"
        "\n"
        "The server is found through VRN_RUNTIME_DIR (default $XDG_RUNTIME_DIR/vrn,\n"
        "else /tmp/vrn-UID). Exit status: 0 success; 1 no server runs, a request\n"
        "could not be sent or a line was not taken; 2 a wrong command line. With\n"
        "stop --wait: the server's own exit code once it has ended. See vrnctl(1).\n",
        out);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Recognised only as the sole argument, so in "vrnctl trace --help" the option is passed on to
  // RunTrace instead.
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("vrnctl (%s) %s\n", VRN_PRODUCT, VRN_VERSION);
    return 0;
  }
  // Starting from USAGE_ERROR lets a missing command and an unknown one fall through to the usage
  // text without returns of their own.
  int rc = USAGE_ERROR;
  if (argc >= 2) {
    const std::string command = argv[1];
    // Holds only the words after the command: "vrnctl stop --wait" gives the single element
    // "--wait". The argc check above matters here, as with argc 1 the range would start beyond its
    // end.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "status") {
      rc = RunStatus(args);
    } else if (command == "stop") {
      rc = RunStop(args);
    } else if (command == "trace") {
      rc = RunTrace(args);
    } else {
      fprintf(stderr, "vrnctl: unknown command '%s'\n", argv[1]);
    }
  }
  // USAGE_ERROR is the one result translated here, into the usage text and status 2, so a Run
  // function can reject its options by returning it. Other values become the exit status as they
  // are, which is how a server's exit code from stop --wait gets out.
  if (rc != USAGE_ERROR) return rc;
  Usage(stderr);
  return 2;
}
