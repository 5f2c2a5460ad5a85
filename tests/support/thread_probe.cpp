// A process with a known name and thread count, for the tests of the process
// snapshot and the Running Processes dialog. Usage:
//   thread_probe NAME THREADS
// Sets its command name to NAME (at most 15 characters, as the kernel keeps
// it), runs THREADS threads in all (itself included), writes "ready" on
// standard output once they all run, and waits until it is killed, at most a
// minute, so that a test that dies leaves nothing behind for long.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> running{1};

void* Idle(void*) {
  running.fetch_add(1);
  for (;;) pause();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int threads = atoi(argv[2]);
  if (threads < 1) return 2;
  if (prctl(PR_SET_NAME, argv[1], 0, 0, 0) != 0) return 1;
  for (int i = 1; i < threads; ++i) {
    pthread_t t;
    if (pthread_create(&t, nullptr, Idle, nullptr) != 0) return 1;
    pthread_detach(t);
  }
  while (running.load() < threads) usleep(1000);
  puts("ready");
  fflush(stdout);
  sleep(60);
  return 0;
}
