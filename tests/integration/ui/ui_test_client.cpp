// A traced program for the server tests. Usage:
//   ui_test_client trace FILE TEXT   connect (starting the server when none
//                                    runs), register, open FILE, trace TEXT
//   ui_test_client dump TEXT         connect, switch global tracing on, trace TEXT
// It leaves its registration in place, so that the server still holds the
// open trace file when it ends.
#include <cstdio>
#include <cstring>

#include "vrn.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (!VrnInitProcess("UiClient", 'E')) return 1;
  if (std::strcmp(argv[1], "trace") == 0 && argc >= 4) {
    if (!VrnOpenTrace(argv[2], 0)) return 1;
    VrnWriteTrace("%s", argv[3]);
  } else if (std::strcmp(argv[1], "dump") == 0) {
    if (!VrnDumpOnOff("TRUE")) return 1;
    VrnWriteTrace("%s", argv[2]);
  } else {
    return 2;
  }
  return 0;
}
