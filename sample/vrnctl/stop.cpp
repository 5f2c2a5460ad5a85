// vrnctl stop [--wait [--timeout SECONDS]]: writes RQ_STOP_SERVER to the
// server queue, as the server's exit dialog does. With --wait it first asks
// the status channel to tell it the server's end, then returns once the
// process is gone.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "local_socket.h"
#include "queue.h"
#include "vrn_protocol.h"
#include "vrn_status.h"
#include "vrnctl.h"

namespace {

constexpr int DEFAULT_TIMEOUT_S = 30;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int LeftMs(int64_t deadline) {
  const int64_t left = deadline - NowMs();
  return left < 0 ? 0 : static_cast<int>(left);
}

int SendStop() {
  QueueClient queue;
  int rc = QueueOpen(VRN_QUEUE_NAME, &queue);
  if (rc == QUEUE_OK) {
    rc = QueueWrite(&queue, RQ_STOP_SERVER, nullptr, 0);
    QueueClose(&queue);
  }
  if (rc == QUEUE_NOT_FOUND) {
    fputs(ServerStarting() ? "vrnctl: a trace server is starting; stop it once it runs (or use --wait)\n"
                           : "vrnctl: no trace server is running\n",
          stderr);
    return 1;
  }
  if (rc != QUEUE_OK) {
    fputs(rc == QUEUE_FAILED ? "vrnctl: cannot open the server queue (runtime directory not usable)\n"
                             : "vrnctl: the stop request could not be sent\n",
          stderr);
    return 1;
  }
  return 0;
}

// A server without a status channel: the queue going away is its end.
int WaitForQueueToGo(int64_t deadline) {
  while (QueueAnswers()) {
    if (NowMs() >= deadline) {
      fputs("vrnctl: the server still reads its queue\n", stderr);
      return 1;
    }
    usleep(50 * 1000);
  }
  printf("vrnserv has ended (its exit code is not known)\n");
  return 0;
}

int StopAndWait(int timeoutS) {
  const int64_t deadline = NowMs() + int64_t(timeoutS) * 1000;
  // A server that is still coming up is stopped once it reads its queue.
  while (!QueueAnswers() && ServerStarting() && NowMs() < deadline) usleep(50 * 1000);
  int channel = -1;
  std::string line;
  if (LocalConnect(VRN_STATUS_NAME, &channel) != LOCAL_OK ||
      !LocalWriteAll(channel, "wait\n") || !LocalReadLine(channel, &line, 64, LeftMs(deadline))) {
    if (channel >= 0) close(channel);
    const int rc = SendStop();
    return rc != 0 ? rc : WaitForQueueToGo(deadline);
  }
  const std::vector<std::string> fields = StatusFields(line);
  const pid_t pid = fields.size() == 2 && fields[0] == "pid" ? static_cast<pid_t>(atol(fields[1].c_str())) : 0;
  // Held before the stop, so that the number cannot be given to another
  // process before we look.
  const int pidFd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  int rc = SendStop();
  if (rc == 0) {
    std::string rest;
    const bool closed = LocalReadAll(channel, &rest, 4096, LeftMs(deadline));
    int exitCode = -1;
    for (size_t at = 0; closed && at < rest.size();) {
      size_t end = rest.find('\n', at);
      if (end == std::string::npos) end = rest.size();
      const std::vector<std::string> f = StatusFields(rest.substr(at, end - at));
      if (f.size() == 2 && f[0] == "exit") exitCode = atoi(f[1].c_str());
      at = end + 1;
    }
    pollfd p = {pidFd, POLLIN, 0};
    const bool gone = closed && (pidFd < 0 || poll(&p, 1, LeftMs(deadline)) == 1);
    if (!gone) {
      fprintf(stderr, "vrnctl: vrnserv (pid %ld) is still running after %d seconds\n", long(pid), timeoutS);
      rc = 1;
    } else if (exitCode >= 0) {
      printf("vrnserv (pid %ld) has ended with exit code %d\n", long(pid), exitCode);
      rc = exitCode;
    } else {
      printf("vrnserv (pid %ld) has ended without an exit code (a signal or a crash)\n", long(pid));
      rc = 1;
    }
  }
  if (pidFd >= 0) close(pidFd);
  close(channel);
  return rc;
}

}  // namespace

int RunStop(const std::vector<std::string>& args) {
  bool wait = false;
  int timeoutS = DEFAULT_TIMEOUT_S;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--wait") {
      wait = true;
    } else if (args[i] == "--timeout" && i + 1 < args.size() && wait) {
      char* end = nullptr;
      const long v = strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || v <= 0 || v > 86400) return USAGE_ERROR;
      timeoutS = static_cast<int>(v);
    } else {
      return USAGE_ERROR;
    }
  }
  return wait ? StopAndWait(timeoutS) : SendStop();
}
