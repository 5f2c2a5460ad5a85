/*
 * Runs a function in a forked copy of the test process and brings its int result back through a
 * pipe. A Child from ForkChild has to go through WaitChild once, which reads the pipe, closes it
 * and reaps. RunAndKill adds a second pipe on which the child reports that its setup is done.
 */
#include "forked_child.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

Child ForkChild(const std::function<int()>& body) {
  Child c;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  // Unflushed stdio output would be copied into the child and could appear twice.
  fflush(nullptr);
  c.pid = fork();
  if (c.pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return c;
  }
  if (c.pid == 0) {
    close(fds[0]);
    int result = body();
    ssize_t written = write(fds[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(fds[1]);
  c.fd = fds[0];
  return c;
}

int WaitChild(Child* c) {
  if (c->pid <= 0) return -1;
  int result = 0;
  ssize_t got = read(c->fd, &result, sizeof result);
  close(c->fd);
  int status = 0;
  pid_t pid = c->pid;
  c->pid = -1;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  if (got != sizeof result) return -2;
  return result;
}

int RunInChild(const std::function<int()>& body) {
  Child c = ForkChild(body);
  return WaitChild(&c);
}

bool RunAndKill(const std::function<int()>& setUp) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  Child child = ForkChild([&] {
    if (setUp() != 0) return 1;
    ssize_t ignored = write(ready[1], "x", 1);
    (void)ignored;
    pause();
    return 0;
  });
  // Without this close, a child whose setUp failed would leave WaitByte blocked forever instead of
  // at end of file.
  close(ready[1]);
  const bool made = WaitByte(ready[0]);
  close(ready[0]);
  kill(child.pid, SIGKILL);
  return WaitChild(&child) == 1000 + SIGKILL && made;
}

void KillChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool WaitByte(int fd) {
  char c;
  return read(fd, &c, 1) == 1;
}
