// A traced program for the server tests. Usage:
//   ui_test_client trace FILE TEXT   connect (starting the server when none
//                                    runs), register, open FILE, trace TEXT
//   ui_test_client dump TEXT         connect, ask twice for global tracing on,
//                                    trace TEXT at once
//   ui_test_client say TEXT          connect, trace TEXT
//   ui_test_client flood FILE STOP   connect, register, open FILE, trace
//                                    "flood-0", "flood-1", ... as fast as it
//                                    can until the file STOP exists, then
//                                    "flood done"
//   ui_test_client wait STOP         connect, register, wait until the file
//                                    STOP exists
// It leaves its registration in place, so that the server still holds the
// open trace file when it ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vrn.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!VrnInitProcess("UiClient", 'E')) return 1;
  if (std::strcmp(argv[1], "trace") == 0 && argc >= 4) {
    if (!VrnOpenTrace(argv[2], 0)) return 1;
    VrnWriteTrace("%s", argv[3]);
  } else if (std::strcmp(argv[1], "dump") == 0 && argc >= 3) {
    if (!VrnDumpOnOff("TRUE") || !VrnDumpOnOff("TRUE")) return 1;
    VrnWriteTrace("%s", argv[2]);
  } else if (std::strcmp(argv[1], "flood") == 0 && argc >= 4) {
    if (!VrnOpenTrace(argv[2], 0)) return 1;
    for (int i = 0; i % 100 != 0 || access(argv[3], F_OK) != 0; ++i)
      VrnWriteTrace("flood-%d", i);
    VrnWriteTrace("flood done");
  } else if (std::strcmp(argv[1], "wait") == 0 && argc >= 3) {
    while (access(argv[2], F_OK) != 0) usleep(10000);
  } else if (std::strcmp(argv[1], "say") == 0 && argc >= 3) {
    VrnWriteTrace("%s", argv[2]);
  } else {
    return 2;
  }
  return 0;
}
