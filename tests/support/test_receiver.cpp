// vrn_test_receiver: stands in for the trace server in tests. It owns the
// server queue, handles the ready semaphore like the server does, takes the
// clients' regions of the shared-memory transport as the server does (and
// merges their records with the queue's elements in the same order), and
// dumps every element it reads, so that a test can compare them byte for
// byte. receiver.h starts it and reads it back.
//
//   vrn_test_receiver [--out FILE] [--events] [--sem none|open|create|open-or-create]
//                     [--post] [--no-queue] [--no-regions] [--max-seconds N]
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
//   --no-regions      a server without the shared-memory transport: regions
//                     are not asked for, and a hand-over is dropped unread
//   --max-seconds N   end by itself after N seconds (default 120)
//
// A marker is an element with the request word RECEIVER_MARKER and a 32-bit
// number as its data; it is not dumped. A region's record is dumped as the
// element the client would have sent on the queue (its 2068-byte record). An RQ_STOP_SERVER element is dumped
// and ends the receiver, as it ends the server. SIGTERM, SIGINT and the time
// limit end it as well. Exit code 0; 2 for bad arguments; 3 when the queue is
// owned by another process; 4 when the semaphore cannot be had or posted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "clocks.h"
#include "event_sem.h"
#include "pid_watch.h"
#include "queue.h"
#include "receiver_dump.h"
#include "region_reader.h"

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

// The elements read off the queue and the regions' records, merged as the
// server merges them (platform/region_reader.h): each element keyed by the
// time it was read.
struct Pending {
  int64_t key;
  QueueElement element;
};

struct Merge {
  bool events = false;
  FILE* dump = nullptr;
  bool regions = true;
  bool stopped = false;
  std::deque<Pending> pending;
  RegionSet set;
  int64_t socketBound = 0;
};

void Dump(Merge* m, uint32_t code, pid_t pid, size_t length, bool truncated, const void* data) {
  if (m->dump == nullptr) return;
  DumpHeader h{};
  h.code = code;
  h.pid = static_cast<int32_t>(pid);
  h.length = static_cast<uint32_t>(length);
  h.truncated = truncated ? 1 : 0;
  const size_t stored = length < VRN_REQUEST_SIZE ? length : VRN_REQUEST_SIZE;
  fwrite(&h, sizeof h, 1, m->dump);
  fwrite(data, 1, stored, m->dump);
}

// Everything the socket holds now; then the socket's bound: an element read
// later gets a later key. False when reading failed for good or was stopped.
bool ReadAll(Merge* m) {
  static QueueElement buffers[8];
  QueueElement* out[8];
  for (size_t i = 0; i < 8; ++i) out[i] = &buffers[i];
  gQueue.takeHandoverDescriptors = m->regions;
  for (;;) {
    size_t got = 0;
    const int rc = QueueReadBatch(&gQueue, out, 8, &got, false);
    if (rc != QUEUE_OK) return false;
    if (got == 0) break;
    const int64_t key = MonotonicNs();
    for (size_t i = 0; i < got; ++i) {
      if (buffers[i].malformed) continue;
      m->pending.push_back(Pending{key, buffers[i]});
    }
  }
  m->socketBound = MonotonicNs();
  return true;
}

// Dumps what may go out now, in the server's order. True when it did
// anything.
bool DumpInOrder(Merge* m) {
  const int64_t bound = std::min(m->socketBound, RegionSetScan(&m->set));
  bool did = false;
  for (;;) {
    RegionPick pick;
    const bool element = !m->pending.empty() && m->pending.front().key < bound;
    const bool record = RegionSetPeek(&m->set, bound, &pick);
    if (!element && !record) break;
    did = true;
    if (element && (!record || m->pending.front().key <= pick.key)) {
      Pending p = m->pending.front();
      m->pending.pop_front();
      QueueElement& e = p.element;
      if (e.code == RQ_REGION_HANDOVER && m->regions) {
        uint32_t refusal = 0;
        if (ReaderRegion* r = AcceptRegionHandover(&e, &refusal)) RegionSetAdd(&m->set, r, p.key);
        // A new region's records take their place from here on.
        break;
      }
      if (e.code == RECEIVER_MARKER && e.length == sizeof(uint32_t)) {
        uint32_t number = 0;
        memcpy(&number, e.data, sizeof number);
        if (m->dump != nullptr) fflush(m->dump);
        Tell(m->events, "marker " + std::to_string(number));
        continue;
      }
      Dump(m, e.code, e.pid, e.length, e.truncated, e.data);
      if (e.code == RQ_STOP_SERVER) {
        m->stopped = true;
        break;
      }
    } else {
      RegionSetTake(&m->set, pick);
      TraceRequest rq;
      memset(&rq, 0, sizeof rq);
      rq.stamp = pick.header.stamp;
      rq.tid = pick.header.tid;
      memcpy(rq.text, pick.text, pick.header.textLength);
      Dump(m, pick.header.code, pick.region->pid, sizeof rq, false, &rq);
    }
  }
  RegionSetRelease(&m->set);
  return did;
}

// Nothing to do: sleeps until the socket, a region's first new record, an
// owner's end or the stop.
void Idle(Merge* m) {
  RegionSetSleep(&m->set, true);
  std::vector<pollfd> fds = {{gQueue.fd, POLLIN, 0}, {gQueue.wakeFd, POLLIN, 0}};
  for (ReaderRegion* r : m->set.regions) {
    fds.push_back({r->region.eventFd, POLLIN, 0});
    if (!r->ended) fds.push_back({r->pidFd, POLLIN, 0});
  }
  if (!RegionSetHasWork(&m->set) && m->pending.empty()) poll(fds.data(), fds.size(), 1000);
  RegionSetSleep(&m->set, false);
  for (ReaderRegion* r : m->set.regions) RegionDrainWakeups(r->region);
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  std::string out, semMode = "none";
  bool post = false, noQueue = false, events = false, regions = true;
  int maxSeconds = 120;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--out" && hasValue) out = argv[++i];
    else if (a == "--sem" && hasValue) semMode = argv[++i];
    else if (a == "--max-seconds" && hasValue) maxSeconds = atoi(argv[++i]);
    else if (a == "--post") post = true;
    else if (a == "--no-queue") noQueue = true;
    else if (a == "--no-regions") regions = false;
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

  int rc = QueueCreate(VRN_QUEUE_NAME, &gQueue, regions ? VRN_REGION_VERSION : 0);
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

  Merge merge;
  merge.events = events;
  merge.dump = dump;
  merge.regions = regions;
  while (!gStop && !merge.stopped) {
    if (!ReadAll(&merge)) break;
    const bool did = DumpInOrder(&merge);
    for (ReaderRegion* r : merge.set.regions) {
      if (!r->ended && PidWatchEnded(r->pidFd)) r->ended = true;
    }
    std::vector<ReaderRegion*> finished;
    RegionSetTakeFinished(&merge.set, &finished);
    for (ReaderRegion* r : finished) ReaderRegionFree(r);
    if (!did) Idle(&merge);
  }
  for (ReaderRegion* r : merge.set.regions) ReaderRegionFree(r, false);
  if (dump != nullptr) {
    fclose(dump);
    rename(part.c_str(), out.c_str());
  }
  QueueDestroy(&gQueue);
  if (haveSem) EventSemClose(&sem);
  return 0;
}
