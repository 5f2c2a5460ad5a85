// A traced program for the forwarding tests: registers as NAME and sends
// COUNT lines "NAME line N" (N from 0), then deregisters. Exit code 3 when a
// line was not taken.
//
//   forward_sender NAME COUNT [--pause US] [--pad N] [--dump]
//
// --pause sleeps US microseconds after every 100 lines, so that a run lasts a
// while; --pad adds N "=" to every line; --dump switches global tracing on
// first (the global trace file opens).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vrn.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: forward_sender NAME COUNT [--pause US] [--pad N] [--dump]\n");
    return 2;
  }
  const std::string name = argv[1];
  const long count = atol(argv[2]);
  long pause = 0;
  size_t pad = 0;
  bool dump = false;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--pause") == 0 && i + 1 < argc) pause = atol(argv[++i]);
    else if (strcmp(argv[i], "--pad") == 0 && i + 1 < argc) pad = static_cast<size_t>(atol(argv[++i]));
    else if (strcmp(argv[i], "--dump") == 0) dump = true;
  }
  if (!VrnInitProcess(name.c_str(), 'E')) return 1;
  if (dump && !VrnDumpOnOff("TRUE")) return 1;
  int result = 0;
  for (long n = 0; n < count; ++n) {
    const std::string line = name + " line " + std::to_string(n) + std::string(pad, '=');
    if (!VrnWriteString(line.c_str())) result = 3;
    if (pause > 0 && n % 100 == 99) usleep(static_cast<useconds_t>(pause));
  }
  VrnDeRegister();
  return result;
}
