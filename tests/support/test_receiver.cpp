// vrn_test_receiver: stands in for the trace server in tests. It owns the
// server queue, handles the ready semaphore like the server does, and dumps
// every element it reads, so that a test can compare them byte for byte.
// receiver.h starts it and reads it back.
//
//   vrn_test_receiver [--out FILE] [--events] [--sem none|open|create|open-or-create]
//                     [--post] [--no-queue] [--max-seconds N]
//
//   --out FILE        elements are written to FILE.part and renamed to FILE at
//                     the end, so FILE appears complete (format: receiver_dump.h)
//   --events          tells its parent on standard output: "ready" once the
//                     queue is read (with --no-queue: once the semaphore is
//                     held), and "marker N" once every element before marker N
//                     is in FILE.part; ends when the thread that started it ends
//   --sem MODE        how to get the ready semaphore (default none)
//   --post            post the semaphore once the queue exists
//   --no-queue        hold the semaphore only; never create the queue
//   --max-seconds N   end by itself after N seconds (default 120)
//
// A marker is an element with the request word RECEIVER_MARKER and a 32-bit
// number as its data; it is not dumped. An RQ_STOP_SERVER element is dumped
// and ends the receiver, as it ends the server. SIGTERM, SIGINT and the time
// limit end it as well. Exit code 0; 2 for bad arguments; 3 when the queue is
// owned by another process; 4 when the semaphore cannot be had or posted.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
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

void Tell(bool events, const std::string& line) {
  if (!events) return;
  const std::string text = line + "\n";
  ssize_t ignored = write(1, text.data(), text.size());
  (void)ignored;
}

int GetSemaphore(const std::string& mode, EventSem* sem) {
  const bool open = mode == "open" || mode == "open-or-create";
  const bool create = mode == "create" || mode == "open-or-create";
  int rc = SEM_FAILED;
  if (open) rc = EventSemOpen(VRN_SEM_NAME, sem);
  if (rc != SEM_OK && create) rc = EventSemCreate(VRN_SEM_NAME, sem);
  // Created by another process a moment ago: a waiting client, say.
  if (rc == SEM_EXISTS && open) rc = EventSemOpen(VRN_SEM_NAME, sem);
  return rc;
}

// Waits for the end without a queue: SIGTERM, SIGINT, the time limit or the
// parent's end.
void WaitForStop() {
  sigset_t ending, before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGALRM);
  sigprocmask(SIG_BLOCK, &ending, &before);
  while (!gStop) sigsuspend(&before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  std::string out, semMode = "none";
  bool post = false, noQueue = false, events = false;
  int maxSeconds = 120;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--out" && hasValue) out = argv[++i];
    else if (a == "--sem" && hasValue) semMode = argv[++i];
    else if (a == "--max-seconds" && hasValue) maxSeconds = atoi(argv[++i]);
    else if (a == "--post") post = true;
    else if (a == "--no-queue") noQueue = true;
    else if (a == "--events") events = true;
    else {
      fprintf(stderr, "vrn_test_receiver: bad argument %s\n", a.c_str());
      return 2;
    }
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(maxSeconds));
  // A test that dies leaves no receiver behind to hold the queue or the
  // test's output.
  if (events && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) return 0;

  EventSem sem;
  bool haveSem = false;
  if (semMode != "none") {
    const int rc = GetSemaphore(semMode, &sem);
    if (rc != SEM_OK) {
      fprintf(stderr, "vrn_test_receiver: semaphore (%s): %d\n", semMode.c_str(), rc);
      return 4;
    }
    haveSem = true;
  }
  // A semaphore that was posted before stays posted: also a server's way.
  const auto postSem = [&] {
    if (!post || !haveSem) return true;
    const int rc = EventSemPost(&sem);
    return rc == SEM_OK || rc == SEM_ALREADY_POSTED;
  };

  if (noQueue) {
    if (!postSem()) return 4;
    Tell(events, "ready");
    WaitForStop();
    if (haveSem) EventSemClose(&sem);
    return 0;
  }

  int rc = QueueCreate(VRN_QUEUE_NAME, &gQueue);
  if (rc != QUEUE_OK) {
    fprintf(stderr, "vrn_test_receiver: queue: %d\n", rc);
    // Like a second server: let waiting clients go on to the first one.
    postSem();
    return 3;
  }
  if (!postSem()) return 4;

  FILE* dump = nullptr;
  std::string part = out + ".part";
  if (!out.empty()) {
    dump = fopen(part.c_str(), "wbe");
    if (dump != nullptr) setvbuf(dump, nullptr, _IOFBF, 1 << 20);
  }
  Tell(events, "ready");

  static QueueElement element;
  while (!gStop) {
    if (QueueRead(&gQueue, &element) != QUEUE_OK) break;
    if (element.malformed) continue;
    if (element.code == RECEIVER_MARKER && element.length == sizeof(uint32_t)) {
      uint32_t number = 0;
      memcpy(&number, element.data, sizeof number);
      if (dump != nullptr) fflush(dump);
      Tell(events, "marker " + std::to_string(number));
      continue;
    }
    if (dump != nullptr) {
      DumpHeader h{};
      h.code = element.code;
      h.pid = static_cast<int32_t>(element.pid);
      h.length = static_cast<uint32_t>(element.length);
      h.truncated = element.truncated ? 1 : 0;
      size_t stored = element.length < sizeof element.data ? element.length : sizeof element.data;
      fwrite(&h, sizeof h, 1, dump);
      fwrite(element.data, 1, stored, dump);
    }
    if (element.code == RQ_STOP_SERVER) break;
  }
  if (dump != nullptr) {
    fclose(dump);
    rename(part.c_str(), out.c_str());
  }
  QueueDestroy(&gQueue);
  if (haveSem) EventSemClose(&sem);
  return 0;
}
