// vrnserv: the trace server. Its only argument is the language, a dash and a
// letter (-E); --help and --version are answered here, before anything of
// the server exists, so they never start a window.
#include <cstdio>
#include <cstring>

#include "startup.h"
#include "vrn_version.h"

namespace {

const char USAGE[] =
    "Usage: vrnserv [-L]\n"
    "The " VRN_PRODUCT " trace server: collects the trace lines of test programs\n"
    "into trace files and shows them live in its window.\n"
    "\n"
    "  -L         use the language of letter L (-E: English); without it the\n"
    "             LANGUAGE setting of the profile. Further arguments are ignored.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  VRN_SERV         home directory: profile VRNSERV.INI, header, footer and\n"
    "                   global trace file; required\n"
    "  VRN_RUNTIME_DIR  folder of the server queue and semaphore (default\n"
    "                   $XDG_RUNTIME_DIR/vrn, else /tmp/vrn-UID; yours, mode 0700)\n"
    "  VRN_TONE_LOG     a file that receives tones as lines instead of playing them\n"
    "  QT_QPA_PLATFORM  offscreen: run without a display\n"
    "\n"
    "Exit status: 0 normal end; 1 no ready semaphore (runtime directory) or no\n"
    "VRN_SERV; 2 no language module, or an unknown option;\n"
    "3 another server runs; 4 the queue reader could not start; 5 VRN_SERV is\n"
    "not a directory; 6 the file layer failed; 7 a stop was cut short (a second\n"
    "signal, or 10 s) before every accepted line was written. Test programs\n"
    "start vrnserv themselves; `vrnctl status` tells whether one runs. See\n"
    "vrnserv(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vrnserv (%s) %s\n", VRN_PRODUCT, VRN_VERSION);
    return 0;
  }
  // "-x" names a language; "--x" can name none, so it is a mistyped option.
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
    std::fprintf(stderr,
                 "vrnserv: unknown option '%s'; vrnserv takes -L (a language letter), --help or "
                 "--version (exit code 2)\n",
                 argv[1]);
    return 2;
  }
  ServerMain(argc, argv);
}
