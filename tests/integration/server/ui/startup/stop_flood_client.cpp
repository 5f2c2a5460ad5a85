// A traced program for the tests of a stop that loses nothing. Usage:
//   stop_flood_client THREADS FILE STOP RESULT [MAX [GO]]
// Connects (the server must run), then each of THREADS threads registers as
// "F<i>" and opens FILE.<i> (each tried until the queue takes it) and sends
// "PID:<i>:<n>" for n = 0, 1, ... with VrnWriteString, at most MAX lines,
// until the file STOP exists, noting each n whose send was taken. Prints
// "ready" once every thread has had a line taken and "done" once every
// thread has sent its MAX lines, and at the end writes one line "<i> <n>"
// for each line taken into RESULT. With GO, every thread waits after its
// registration and file until the file GO exists, and "registered" is
// printed once all of them wait.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vrn.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const int threads = atoi(argv[1]);
  const std::string file = argv[2];
  const std::string stop = argv[3];
  const long max = argc > 5 ? atol(argv[5]) : -1;
  const std::string go = argc > 6 ? argv[6] : "";
  if (!VrnInitProcess("StopFlood", 'E')) return 1;
  std::vector<std::vector<long>> taken(threads);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> registered{0};
  std::vector<std::thread> all;
  for (int i = 0; i < threads; ++i) {
    all.emplace_back([&, i] {
      const std::string name = "F" + std::to_string(i);
      const std::string own = file + "." + std::to_string(i);
      while (!VrnRegisterProcess(name.c_str()) || !VrnOpenTrace(own.c_str(), 0)) usleep(1000);
      if (!go.empty()) {
        if (++registered == threads) {
          printf("registered\n");
          fflush(stdout);
        }
        while (access(go.c_str(), F_OK) != 0) usleep(1000);
      }
      bool first = true;
      for (long n = 0; max < 0 || n < max; ++n) {
        if (n % 64 == 0 && access(stop.c_str(), F_OK) == 0) break;
        const std::string text = std::to_string(getpid()) + ":" + std::to_string(i) + ":" + std::to_string(n);
        if (VrnWriteString(text.c_str())) {
          taken[i].push_back(n);
          if (first && ++started == threads) {
            printf("ready\n");
            fflush(stdout);
          }
          first = false;
        } else {
          usleep(200);  // no server (any more): no need to spin
        }
      }
      if (++finished == threads) {
        printf("done\n");
        fflush(stdout);
      }
      while (access(stop.c_str(), F_OK) != 0) usleep(10000);
    });
  }
  for (std::thread& t : all) t.join();
  FILE* out = fopen(argv[4], "w");
  if (out == nullptr) return 1;
  for (int i = 0; i < threads; ++i) {
    for (long n : taken[i]) fprintf(out, "%d %ld\n", i, n);
  }
  return fclose(out) == 0 ? 0 : 1;
}
