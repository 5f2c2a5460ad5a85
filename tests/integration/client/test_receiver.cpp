// vrn_test_receiver: stands in for the trace server in client tests. It owns
// the server queue, handles the ready semaphore like the server does, and
// dumps every element it reads, so that a test can compare them byte for byte.
//
//   vrn_test_receiver [--out FILE] [--ready FILE] [--sem none|open|create|open-or-create]
//                     [--post] [--no-queue] [--log-start FILE] [--max-seconds N]
//
//   --out FILE        elements are written to FILE.part and renamed to FILE at
//                     the end, so FILE appears complete (format: receiver_dump.h)
//   --ready FILE      written (with the process id) once the queue is read
//   --sem MODE        how to get the ready semaphore (default none)
//   --post            post the semaphore once the queue exists
//   --no-queue        hold the semaphore only; never create the queue
//   --log-start FILE  append the command line to FILE first
//   --max-seconds N   end by itself after N seconds (default 120)
//
// Ends on an RQ_STOP_SERVER element (not dumped), SIGTERM, SIGINT or the time
// limit. Exit code 0; 2 for bad arguments; 3 when the queue is owned by another
// process; 4 when the semaphore cannot be had.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "event_sem.h"
#include "queue.h"
#include "receiver_dump.h"

namespace {

QueueServer gQueue;
volatile sig_atomic_t gStop = 0;

void OnSignal(int) {
  gStop = 1;
  QueueWakeup(&gQueue);
}

bool WriteFileText(const std::string& path, const std::string& text, bool append) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

void WriteReady(const std::string& path) {
  if (path.empty()) return;
  std::string part = path + ".part";
  WriteFileText(part, std::to_string(getpid()) + "\n", false);
  rename(part.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, ready, semMode = "none", logStart;
  bool post = false, noQueue = false;
  int maxSeconds = 120;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--out" && hasValue) out = argv[++i];
    else if (a == "--ready" && hasValue) ready = argv[++i];
    else if (a == "--sem" && hasValue) semMode = argv[++i];
    else if (a == "--log-start" && hasValue) logStart = argv[++i];
    else if (a == "--max-seconds" && hasValue) maxSeconds = atoi(argv[++i]);
    else if (a == "--post") post = true;
    else if (a == "--no-queue") noQueue = true;
    else {
      fprintf(stderr, "vrn_test_receiver: bad argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!logStart.empty()) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
    WriteFileText(logStart, line + "\n", true);
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(maxSeconds));

  EventSem sem;
  bool haveSem = false;
  if (semMode != "none") {
    int rc = SEM_FAILED;
    if (semMode == "open" || semMode == "open-or-create") rc = EventSemOpen(VRN_SEM_NAME, &sem);
    if (rc != SEM_OK && (semMode == "create" || semMode == "open-or-create")) {
      rc = EventSemCreate(VRN_SEM_NAME, &sem);
    }
    if (rc != SEM_OK) {
      fprintf(stderr, "vrn_test_receiver: semaphore (%s): %d\n", semMode.c_str(), rc);
      return 4;
    }
    haveSem = true;
  }

  if (noQueue) {
    if (post && haveSem) EventSemPost(&sem);
    WriteReady(ready);
    while (!gStop) usleep(20000);
    if (haveSem) EventSemClose(&sem);
    return 0;
  }

  int rc = QueueCreate(VRN_QUEUE_NAME, &gQueue);
  if (rc != QUEUE_OK) {
    fprintf(stderr, "vrn_test_receiver: queue: %d\n", rc);
    // Like a second server: let waiting clients go on to the first one.
    if (post && haveSem) EventSemPost(&sem);
    return 3;
  }
  if (post && haveSem) EventSemPost(&sem);

  FILE* dump = nullptr;
  std::string part = out + ".part";
  if (!out.empty()) {
    dump = fopen(part.c_str(), "wbe");
    if (dump != nullptr) setvbuf(dump, nullptr, _IOFBF, 1 << 20);
  }
  WriteReady(ready);

  static QueueElement element;
  while (!gStop) {
    if (QueueRead(&gQueue, &element) != QUEUE_OK) break;
    if (element.malformed) continue;
    if (element.code == RQ_STOP_SERVER) break;
    if (dump == nullptr) continue;
    DumpHeader h{};
    h.code = element.code;
    h.pid = static_cast<int32_t>(element.pid);
    h.length = static_cast<uint32_t>(element.length);
    h.truncated = element.truncated ? 1 : 0;
    size_t stored = element.length < sizeof element.data ? element.length : sizeof element.data;
    fwrite(&h, sizeof h, 1, dump);
    fwrite(element.data, 1, stored, dump);
  }
  if (dump != nullptr) {
    fclose(dump);
    rename(part.c_str(), out.c_str());
  }
  QueueDestroy(&gQueue);
  if (haveSem) EventSemClose(&sem);
  return 0;
}
