/*
 * Runs both ends of the sending processes. The parent forks, re-executes this program with pipes
 * on fixed descriptors, and steers the children by closing pipe ends: closing one releases the
 * waiting threads, closing another ends an open-ended flood. Each child thread reports ready,
 * waits, sends, and leaves its counts in its own record, which the child prints for the parent to
 * parse. The parent should call StartSenders, AwaitReady, Go, StopSenders for an open-ended flood,
 * and ReapSenders in that order.
 */
#include "sender_children.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "trace_check.h"
#include "vrn.h"

namespace {

// The numbers are a contract between StartSenders, which puts the pipes there before the exec, and
// the child's code, which uses them without being told.
constexpr int READY_FD = 3;
constexpr int GO_FD = 4;
constexpr int STOP_FD = 5;

// Written by one sender thread and read by SendersMain after the join, so plain fields are enough.
struct Counts {
  std::string name;
  long sent = 0;
  long failed = 0;
  bool registered = false;
};

void SendLines(Counts* c, long lines, const std::atomic<bool>* stop) {
  c->registered = VrnRegisterProcess(c->name.c_str()) != 0 &&
                  VrnOpenTrace((c->name + ".trc").c_str(), FALSE) != 0;
  // Sent even if registering failed, so that AwaitReady gets its full number of bytes; the failure
  // reaches the parent through the child's exit status.
  if (write(READY_FD, "r", 1) != 1) return;
  char go;
  // The parent writes nothing to this pipe. The read returns 0 when the write end is closed, and
  // that wakes all waiting threads at the same moment.
  while (read(GO_FD, &go, 1) > 0) {
  }
  if (!c->registered) return;
  char text[BENCH_MESSAGE_SIZE];
  long n = 0;
  // Relaxed order will do because the flag guards no other data; seeing it late merely costs a few
  // more lines, and these are counted too.
  for (; lines < 0 ? !stop->load(std::memory_order_relaxed) : n < lines; ++n) {
    if (n & 1) {
      FormatBenchMessage(c->name, n, text);
      if (!VrnWriteString(text)) ++c->failed;
    } else {
      VrnWriteTrace(BENCH_MESSAGE_FORMAT, c->name.c_str(), n);
    }
  }
  c->sent = n;
  VrnCloseTrace();
}

// Moves `from` to `to` without CLOEXEC, whatever numbers both have.
void MoveFds(const int* from, const int* to, int count) {
  int high[8];
  // Copying everything to 10 or above first keeps a later dup2 from overwriting a source still
  // needed, for example when one pipe end already sits on the number meant for another. The dup2
  // copies survive the exec; the high copies close by themselves.
  for (int i = 0; i < count && i < 8; ++i) high[i] = fcntl(from[i], F_DUPFD_CLOEXEC, 10);
  for (int i = 0; i < count && i < 8; ++i) dup2(high[i], to[i]);
}

// Setting -1 makes a second call harmless, and ReapSenders relies on that when it repeats Go and
// StopSenders.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

int SendersMain(int argc, char** argv) {
  char tag = 's';
  int first = 0;
  int threads = 1;
  long lines = 0;
  // Options come in pairs; unknown names are skipped and a last one without a value is ignored.
  for (int i = 0; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--tag") == 0) tag = argv[i + 1][0];
    else if (strcmp(argv[i], "--first") == 0) first = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--threads") == 0) threads = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--lines") == 0) lines = atol(argv[i + 1]);
  }
  std::atomic<bool> stop{false};
  std::thread stopper;
  if (lines < 0) {
    stopper = std::thread([&stop] {
      char c;
      while (read(STOP_FD, &c, 1) > 0) {
      }
      stop.store(true);
    });
  }
  // Sized once before any thread starts, because the threads hold pointers to its elements and a
  // growing vector would move them.
  std::vector<Counts> counts(static_cast<size_t>(threads));
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t) {
    counts[static_cast<size_t>(t)].name = SenderName(tag, first + t);
    all.emplace_back(SendLines, &counts[static_cast<size_t>(t)], lines, &stop);
  }
  for (std::thread& t : all) t.join();
  if (stopper.joinable()) stopper.join();
  VrnStopProcess();
  bool ok = true;
  long failed = 0;
  printf("SENT");
  for (const Counts& c : counts) {
    printf("\t%s=%ld", c.name.c_str(), c.sent);
    failed += c.failed;
    ok = ok && c.registered;
  }
  printf("\nFAILED\t%ld\n", failed);
  if (!ok) fprintf(stderr, "senders: could not register or open a trace file\n");
  return ok ? 0 : 1;
}

bool StartSenders(SenderGroup* group, char tag, int processes, int threadsEach, long lines) {
  int ready[2], go[2], stop[2];
  // Close-on-exec matters for the signalling: a child that kept a copy of the write end of "go" or
  // "stop" would hold that pipe open, and its own reads would never see the end.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0)
    return false;
  group->readyRead = ready[0];
  group->goWrite = go[1];
  group->stopWrite = stop[1];
  group->threads = processes * threadsEach;
  bool ok = true;
  for (int p = 0; p < processes && ok; ++p) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      ok = false;
      break;
    }
    // Gives each process its own range of names: with 4 threads each, process 2 starts at 8 and
    // uses 8 to 11.
    const std::string firstText = std::to_string(p * threadsEach);
    const std::string threadsText = std::to_string(threadsEach);
    const std::string linesText = std::to_string(lines);
    const char tagText[2] = {tag, '\0'};
    pid_t pid = fork();
    if (pid == 0) {
      const int from[4] = {ready[1], go[0], stop[0], out[1]};
      const int to[4] = {READY_FD, GO_FD, STOP_FD, 1};
      MoveFds(from, to, 4);
      const char* args[] = {"vrn_e2e_bench", "senders", "--tag", tagText, "--first", firstText.c_str(),
                            "--threads", threadsText.c_str(), "--lines", linesText.c_str(), nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(args));
      // _exit leaves out the stdio flush, which would print the parent's buffered output a second
      // time. The status 127 makes ReapSenders return false.
      _exit(127);
    }
    // If the parent kept this end open, its read of the child's output would not come to an end.
    close(out[1]);
    if (pid < 0) {
      close(out[0]);
      ok = false;
      break;
    }
    group->children.push_back(pid);
    group->outputs.push_back(out[0]);
  }
  // With the parent's copy closed, AwaitReady reads 0 once all children are gone, instead of
  // waiting for the timeout.
  close(ready[1]);
  close(go[0]);
  close(stop[0]);
  return ok;
}

bool AwaitReady(SenderGroup* group) {
  int got = 0;
  while (got < group->threads) {
    pollfd p{group->readyRead, POLLIN, 0};
    // The 30 s start afresh with each wait. One read may bring the bytes of several threads, so
    // bytes are summed and not reads.
    if (poll(&p, 1, 30000) <= 0) return false;
    char buffer[64];
    ssize_t n = read(group->readyRead, buffer, sizeof buffer);
    if (n <= 0) return false;
    got += static_cast<int>(n);
  }
  return true;
}

void Go(SenderGroup* group) { CloseFd(&group->goWrite); }

void StopSenders(SenderGroup* group) { CloseFd(&group->stopWrite); }

bool ReapSenders(SenderGroup* group, std::map<std::string, long>* sent, long* failedSends) {
  Go(group);  // a group that never started must not wait for ever
  StopSenders(group);
  bool ok = true;
  for (size_t i = 0; i < group->children.size(); ++i) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(group->outputs[i], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(group->outputs[i]);
    int status = 0;
    waitpid(group->children[i], &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      // Added to the caller's value, not stored over it, so counts from elsewhere are kept.
      if (line.compare(0, 7, "FAILED\t") == 0) *failedSends += atol(line.c_str() + 7);
      if (line.compare(0, 5, "SENT\t") != 0) continue;
      size_t p = 5;
      while (p < line.size()) {
        size_t q = line.find('\t', p);
        if (q == std::string::npos) q = line.size();
        // From "SENT<TAB>a=5<TAB>b=7" the first round takes "a=5" and stores 5 under "a", the next
        // "b=7".
        std::string field = line.substr(p, q - p);
        size_t eq = field.find('=');
        if (eq != std::string::npos) (*sent)[field.substr(0, eq)] = atol(field.c_str() + eq + 1);
        p = q + 1;
      }
    }
  }
  CloseFd(&group->readyRead);
  group->children.clear();
  group->outputs.clear();
  return ok;
}
