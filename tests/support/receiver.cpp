#include "receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "child_process.h"
#include "queue.h"
#include "receiver_dump.h"
#include "scratch_dir.h"

const std::vector<std::string> RECEIVER_AS_SERVER = {"--sem", "open-or-create", "--post"};

namespace {

constexpr int START_MS = 20000;
constexpr int ANSWER_MS = 30000;

enum Event { EVENT_LINE, EVENT_END, EVENT_TIMEOUT };

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The receiver's next line of output; EVENT_END when it has closed its
// output (it has ended).
Event NextLine(Receiver* r, std::string* line, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t end = r->pending.find('\n');
    if (end != std::string::npos) {
      *line = r->pending.substr(0, end);
      r->pending.erase(0, end + 1);
      return EVENT_LINE;
    }
    if (r->events < 0) return EVENT_END;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return EVENT_TIMEOUT;
    pollfd p = {r->events, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? EVENT_TIMEOUT : EVENT_END;
    char buffer[256];
    const ssize_t got = read(r->events, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return EVENT_END;
    r->pending.append(buffer, static_cast<size_t>(got));
  }
}

// Reads lines until `want` (with `want` empty: until the receiver ends): true
// when it came; false when the receiver ended first (it is then reaped) or
// said nothing more in time.
bool AwaitLine(Receiver* r, const std::string& want, int timeoutMs) {
  std::string line;
  for (;;) {
    const Event e = NextLine(r, &line, timeoutMs);
    if (e == EVENT_LINE && line == want) return true;
    if (e == EVENT_LINE) continue;
    if (e == EVENT_END && r->pid > 0) {
      waitpid(r->pid, nullptr, 0);
      r->pid = -1;
    }
    return false;
  }
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The complete elements of the dump from `*offset` on; moves `*offset` past them.
std::vector<Received> ReadElements(int fd, off_t* offset) {
  std::vector<Received> out;
  if (fd < 0) return out;
  for (;;) {
    DumpHeader h{};
    if (pread(fd, &h, sizeof h, *offset) != static_cast<ssize_t>(sizeof h)) break;
    const size_t stored = h.length < VRN_REQUEST_SIZE ? h.length : VRN_REQUEST_SIZE;
    Received e;
    e.code = h.code;
    e.pid = h.pid;
    e.length = h.length;
    e.data.resize(stored);
    const off_t at = *offset + static_cast<off_t>(sizeof h);
    if (stored > 0 && pread(fd, e.data.data(), stored, at) != static_cast<ssize_t>(stored)) break;
    *offset = at + static_cast<off_t>(stored);
    if (stored >= offsetof(TraceRequest, text)) {
      TraceRequest rq = RecordOf(e);
      e.tid = rq.tid;
      e.text.assign(rq.text, strnlen(rq.text, sizeof rq.text));
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

Receiver::~Receiver() { KillReceiver(this); }

TraceRequest RecordOf(const Received& r) {
  TraceRequest rq;
  std::memset(&rq, 0, sizeof rq);
  std::memcpy(&rq, r.data.data(), r.data.size() < sizeof rq ? r.data.size() : sizeof rq);
  return rq;
}

std::string ReceiverProgram() { return VRN_TEST_RECEIVER; }

bool StartReceiver(Receiver* r, const std::vector<std::string>& args) {
  KillReceiver(r);
  // One dump per receiver, named apart from those of other processes and of
  // earlier starts.
  static std::atomic<unsigned> started{0};
  const std::string dumpPath = TestFolder() + "/receiver-" + std::to_string(getpid()) + "-" +
                               std::to_string(++started) + ".dump";
  std::vector<std::string> argv = {ReceiverProgram(), "--events", "--out", dumpPath};
  argv.insert(argv.end(), args.begin(), args.end());
  r->pid = StartChild(argv, {}, {}, &r->events);
  if (r->pid < 0) return false;
  if (!AwaitLine(r, "ready", START_MS)) {
    KillReceiver(r);
    return false;
  }
  // The receiver made it before it said so (none with --no-queue).
  r->dump = open((dumpPath + ".part").c_str(), O_RDONLY | O_CLOEXEC);
  return true;
}

std::vector<Received> CollectReceived(Receiver* r) {
  // Without a dump (--no-queue) there is nothing to collect.
  if (r->pid > 0 && r->dump >= 0) {
    // A datagram queue keeps the order of arrival: once the receiver has
    // read the marker, it has read everything sent before it.
    const uint32_t number = ++r->markers;
    if (RawSend(RECEIVER_MARKER, &number, sizeof number)) {
      AwaitLine(r, "marker " + std::to_string(number), ANSWER_MS);
    } else {
      // Nobody reads the queue: the receiver has ended by itself, or is
      // ending, and its dump is complete once its output closes.
      AwaitLine(r, "", ANSWER_MS);
    }
  }
  return ReadElements(r->dump, &r->dumpRead);
}

std::vector<Received> StopReceiver(Receiver* r) {
  std::vector<Received> got = CollectReceived(r);
  if (r->pid > 0) {
    kill(r->pid, SIGTERM);
    AwaitLine(r, "", ANSWER_MS);
  }
  // Elements that came after the marker.
  std::vector<Received> rest = ReadElements(r->dump, &r->dumpRead);
  got.insert(got.end(), rest.begin(), rest.end());
  KillReceiver(r);
  return got;
}

void KillReceiver(Receiver* r) {
  if (r->pid > 0) {
    kill(r->pid, SIGKILL);
    waitpid(r->pid, nullptr, 0);
  }
  r->pid = -1;
  CloseFd(&r->events);
  CloseFd(&r->dump);
  r->dumpRead = 0;
  r->markers = 0;
  r->pending.clear();
}

std::vector<Received> ReadDump(const std::string& path, int waitMs) {
  // The receiver renames its dump into place as it ends.
  const int64_t deadline = NowMs() + waitMs;
  while (access(path.c_str(), F_OK) != 0 && NowMs() < deadline) usleep(10000);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  off_t offset = 0;
  std::vector<Received> out = ReadElements(fd, &offset);
  if (fd >= 0) close(fd);
  return out;
}

bool RawSend(uint32_t code, const void* data, size_t length) {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  bool ok = QueueWrite(&q, code, data, length) == QUEUE_OK;
  QueueClose(&q);
  return ok;
}

std::vector<std::string> TextsOf(const std::vector<Received>& all, uint32_t code) {
  std::vector<std::string> out;
  for (const Received& r : all) {
    if (r.code == code) out.push_back(r.text);
  }
  return out;
}
