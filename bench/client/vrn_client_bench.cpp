// vrn_client_bench: what a trace call costs compared with the bare send of the
// same 2072-byte element on the same kind of socket (a Unix datagram socket
// whose reader asks for the sender's credentials), each to a reader thread
// that only drains it. Prints nanoseconds per call and elements per second
// with 1, 4 and 8 sending threads; the library should cost at most 1.3 times
// the raw send.
//
//   vrn_client_bench [calls]     (default 40000 per measurement)
//
// Uses VRN_RUNTIME_DIR when set, else a fresh temporary folder, so that it
// never talks to a real server.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "queue.h"
#include "vrn.h"

namespace {

constexpr int ROUNDS = 5;  // best of, for each figure

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// One reader thread that only takes datagrams off a socket, with the
// sender's credentials as the server asks for them. Both sides of the
// comparison use this same reader, so that the figures differ only by the
// sending side.
struct Drainer {
  int fd = -1;
  int stopFd[2] = {-1, -1};
  std::thread thread;
  std::atomic<long> received{0};

  bool Start(int socketFd) {
    fd = socketFd;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    if (pipe(stopFd) != 0) return false;
    thread = std::thread([this] {
      alignas(8) unsigned char data[VRN_ELEMENT_MAX + 16];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd[0], POLLIN, 0}};
      for (;;) {
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (recvmsg(fd, &msg, MSG_DONTWAIT) >= 0) {
          received.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) break;
      }
    });
    return true;
  }
  void Stop() {
    if (write(stopFd[1], "x", 1) != 1) perror("stop");
    thread.join();
    close(stopFd[0]);
    close(stopFd[1]);
  }
};

// The server side for the library: the real queue, owned as the server owns it.
struct QueueReader {
  QueueServer queue;
  Drainer drainer;

  bool Start() {
    if (QueueCreate(VRN_QUEUE_NAME, &queue) != QUEUE_OK) return false;
    return drainer.Start(queue.fd);
  }
  void Stop() {
    drainer.Stop();
    QueueDestroy(&queue);
  }
};

// The same kind of socket without the library: a bound Unix datagram socket
// and one connected sending socket shared by the sending threads (as the
// library shares its one queue handle), one blocking send per element.
struct RawPair {
  int readFd = -1;
  int sendFd = -1;
  std::string path;
  Drainer drainer;

  bool Start(const std::string& dir) {
    path = dir + "/raw.sock";
    readFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    if (bind(readFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (!drainer.Start(readFd)) return false;
    sendFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return connect(sendFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Stop() {
    drainer.Stop();
    close(readFd);
    close(sendFd);
    unlink(path.c_str());
  }
};

// Waits until the reader has `count` elements (a few seconds at most).
void Drain(const std::atomic<long>& received, long count) {
  double limit = Now() + 10;
  while (received.load() < count && Now() < limit) usleep(100);
}

enum class Kind { RAW, STRING, TRACE };

// Seconds for `calls` sends split over `threads` threads, from start until the
// reader has taken every element off. Counts failed sends into *failed.
double Measure(Kind kind, int threads, long calls, RawPair* raw, QueueReader* reader, long* failed) {
  std::atomic<long>& received = kind == Kind::RAW ? raw->drainer.received : reader->drainer.received;
  long before = received.load();
  std::atomic<long> failures{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  long each = calls / threads;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      int fd = raw->sendFd;
      // The element as the library sends it: request word + record.
      alignas(8) unsigned char element[VRN_ELEMENT_MAX] = {};
      uint32_t code = RQ_TRACE;
      memcpy(element, &code, sizeof code);
      const char* text = "bench message 0123456789";
      memcpy(element + VRN_ELEMENT_HEADER + 16, text, strlen(text));
      // Connect the library before the clock starts.
      if (kind != Kind::RAW && t == 0) VrnWriteString("warm up");
      ready.fetch_add(1);
      while (!go.load()) {
      }
      long bad = 0;
      for (long i = 0; i < each; ++i) {
        switch (kind) {
          case Kind::RAW:
            if (send(fd, element, sizeof element, 0) != static_cast<ssize_t>(sizeof element)) ++bad;
            break;
          case Kind::STRING:
            if (!VrnWriteString(text)) ++bad;
            break;
          case Kind::TRACE:
            VrnWriteTrace("bench message %ld of %s", i, "trace");
            break;
        }
      }
      failures.fetch_add(bad);
    });
  }
  while (ready.load() < threads) usleep(100);
  long warmUps = kind == Kind::RAW ? 0 : 1;
  Drain(received, before + warmUps);
  before = received.load();
  double start = Now();
  go.store(true);
  for (std::thread& w : workers) w.join();
  Drain(received, before + each * threads - failures.load());
  double seconds = Now() - start;
  *failed += failures.load();
  return seconds;
}

struct Figure {
  double raw = 1e30;
  double lib = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  long calls = argc > 1 ? atol(argv[1]) : 40000;
  if (calls < 8) calls = 8;
  std::string dir;
  const char* given = getenv("VRN_RUNTIME_DIR");
  bool own = given == nullptr || given[0] == '\0';
  if (own) {
    char pattern[] = "/tmp/vrn-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("vrn_client_bench: mkdtemp");
      return 1;
    }
    dir = pattern;
    setenv("VRN_RUNTIME_DIR", dir.c_str(), 1);
  } else {
    dir = given;
  }

  QueueReader reader;
  RawPair raw;
  if (!reader.Start()) {
    fprintf(stderr, "vrn_client_bench: cannot own the queue in %s (a server runs there?)\n", dir.c_str());
    return 1;
  }
  if (!raw.Start(dir)) {
    fprintf(stderr, "vrn_client_bench: cannot bind the raw socket in %s\n", dir.c_str());
    reader.Stop();
    return 1;
  }

  printf("vrn_client_bench: %ld calls per figure, best of %d rounds\n", calls, ROUNDS);
  printf("element: %d bytes in one datagram to a draining reader thread; runtime dir %s\n\n",
         VRN_ELEMENT_MAX, dir.c_str());

  struct Row {
    const char* name;
    Kind kind;
    int threads;
    bool perCall;
    Figure figure;
  };
  Row rows[] = {
      {"ns per VrnWriteString call", Kind::STRING, 1, true, {}},
      {"ns per VrnWriteTrace call", Kind::TRACE, 1, true, {}},
      {"elements/s, 1 thread", Kind::STRING, 1, false, {}},
      {"elements/s, 4 threads", Kind::STRING, 4, false, {}},
      {"elements/s, 8 threads", Kind::STRING, 8, false, {}},
  };
  long failed = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (Row& row : rows) {
      double r = Measure(Kind::RAW, row.threads, calls, &raw, &reader, &failed);
      double l = Measure(row.kind, row.threads, calls, &raw, &reader, &failed);
      row.figure.raw = std::min(row.figure.raw, r);
      row.figure.lib = std::min(row.figure.lib, l);
    }
  }

  printf("%-30s %14s %14s %8s\n", "", "library", "raw send", "ratio");
  double worst = 0;
  for (const Row& row : rows) {
    long n = calls / row.threads * row.threads;
    double ratio = row.figure.lib / row.figure.raw;  // cost of the library call over the raw send
    worst = std::max(worst, ratio);
    if (row.perCall) {
      printf("%-30s %14.1f %14.1f %8.2f\n", row.name, row.figure.lib * 1e9 / n,
             row.figure.raw * 1e9 / n, ratio);
    } else {
      printf("%-30s %14.0f %14.0f %8.2f\n", row.name, n / row.figure.lib, n / row.figure.raw, ratio);
    }
  }
  printf("\nratio = library time / raw send time (target at most 1.30); worst %.2f%s\n", worst,
         worst <= 1.3 ? "" : "  ABOVE TARGET");
  if (failed > 0) printf("failed sends: %ld\n", failed);

  raw.Stop();
  reader.Stop();
  if (own) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return 0;
}
