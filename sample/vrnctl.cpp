// vrnctl: sends requests to a running trace server from the command line.
//   vrnctl stop     asks the server to end (as its exit dialog does)
#include <stdio.h>
#include <string.h>

#include "queue.h"
#include "vrn_protocol.h"

namespace {

// Takes the stream as a parameter so that requested help goes to stdout while a wrong command line
// is answered on stderr.
void Usage(FILE* out) {
  fputs("Usage: vrnctl COMMAND\n"
        "Sends a request to the running trace server vrnserv.\n"
        "\n"
        "Commands:\n"
        "  stop       end the server (it closes every trace file with its footer)\n"
        "  --help     show this text\n"
        "\n"
        "The server is found through VRN_RUNTIME_DIR (default $XDG_RUNTIME_DIR/vrn,\n"
        "else /tmp/vrn-UID). Exit status: 0 when the request was queued, 1 when no\n"
        "server runs or the request could not be sent, 2 for a wrong command line.\n",
        out);
}

// Sends one request without data and does not wait for the server to end, so 0 means only that the
// request was queued. The result becomes the exit status.
int Stop() {
  QueueClient queue;
  int rc = QueueOpen(VRN_QUEUE_NAME, &queue);
  if (rc == QUEUE_NOT_FOUND) {
    fputs("vrnctl: no trace server is running\n", stderr);
    return 1;
  }
  if (rc != QUEUE_OK) {
    fputs("vrnctl: cannot open the server queue (runtime directory not usable)\n", stderr);
    return 1;
  }
  // QUEUE_NOT_FOUND is tested again after this write, since a server may end between the open and
  // the write.
  rc = QueueWrite(&queue, RQ_STOP_SERVER, nullptr, 0);
  // Closed before rc is examined, so the error returns below need no cleanup of their own.
  QueueClose(&queue);
  if (rc == QUEUE_NOT_FOUND) {
    fputs("vrnctl: no trace server is running\n", stderr);
    return 1;
  }
  if (rc != QUEUE_OK) {
    fputs("vrnctl: the stop request could not be sent\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "stop") == 0) return Stop();
  // A bare call has no argument to name and gets the usage text alone.
  if (argc >= 2) fprintf(stderr, "vrnctl: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
