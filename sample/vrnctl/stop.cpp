// vrnctl stop [--wait [--timeout SECONDS]]: writes RQ_STOP_SERVER to the
// server queue, as the server's exit dialog does. With --wait it first asks
// the status channel to tell it the server's end, sends the stop at once,
// and then returns once the process is gone.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "channel.h"
#include "local_socket.h"
#include "options.h"
#include "queue.h"
#include "vrn_protocol.h"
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

// The exit code from the "exit" line of a wait reply; -1 without one.
int ExitCodeOf(const std::string& reply) {
  int code = -1;
  for (size_t at = 0; at < reply.size();) {
    size_t end = reply.find('\n', at);
    if (end == std::string::npos) end = reply.size();
    const std::vector<std::string> f = StatusFields(reply.substr(at, end - at));
    if (f.size() == 2 && f[0] == "exit") code = atoi(f[1].c_str());
    at = end + 1;
  }
  return code;
}

int StopAndWait(int timeoutS) {
  const int64_t deadline = NowMs() + int64_t(timeoutS) * 1000;
  // A server that is still coming up is stopped once it reads its queue.
  while (!QueueAnswers() && ServerStarting() && NowMs() < deadline) usleep(50 * 1000);
  pid_t pid = 0;
  const int channel = ChannelConnect(&pid);
  if (channel < 0 || pid <= 0 || !LocalWriteAll(channel, "wait\n")) {
    if (channel >= 0) close(channel);
    const int rc = SendStop();
    return rc != 0 ? rc : WaitForQueueToGo(deadline);
  }
  // Held before the stop, so that the number cannot be given to another
  // process before we look. The request waits in the socket until the
  // server reads it; the stop does not wait for that.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int rc = SendStop();
  if (rc == 0) {
    std::string reply;
    const bool closed = LocalReadAll(channel, &reply, 4096, LeftMs(deadline));
    const int exitCode = ExitCodeOf(reply);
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
  ParsedOptions p;
  std::string error = ParseOptions(args, {{"--wait", OPTION_FLAG}, {"--timeout", OPTION_VALUE}}, false, &p);
  if (error.empty() && !p.operands.empty()) error = "stop takes no operand ('" + p.operands[0] + "')";
  if (error.empty() && p.Has("--timeout") && !p.Has("--wait")) error = "--timeout needs --wait";
  long timeoutS = DEFAULT_TIMEOUT_S;
  if (error.empty() && p.Has("--timeout") && !ParseNumber(p.Last("--timeout"), 1, 86400, &timeoutS))
    error = "--timeout takes whole seconds from 1 to 86400";
  if (!error.empty()) return SayUsageError(error), USAGE_ERROR;
  return p.Has("--wait") ? StopAndWait(static_cast<int>(timeoutS)) : SendStop();
}
