#include "event_sem.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "runtime_dir.h"

namespace {

constexpr size_t STATE_SIZE = 64;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word is 32 bits");

std::atomic<uint32_t>* Word(EventSem* sem) {
  return static_cast<std::atomic<uint32_t>*>(sem->state);
}

long Futex(void* addr, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, addr, op, value, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// The object's folder, its guard file locked exclusively. Everything that
// decides whether the file is live or stale runs while the guard is held.
struct Guarded {
  RuntimeObject obj;
  int guardFd = -1;

  ~Guarded() {
    if (guardFd >= 0) close(guardFd);  // releases the lock
    RuntimeObjectClose(&obj);
  }
};

int Enter(const char* name, bool create, Guarded* g) {
  int r = RuntimeObjectOpen(name, create, &g->obj);
  if (r == RUNTIME_NOT_FOUND) return SEM_NOT_FOUND;
  if (r != RUNTIME_OK) return SEM_FAILED;
  std::string guard = g->obj.leaf + ".lock";
  if (guard.size() >= sizeof(EventSem::leaf)) return SEM_FAILED;
  // A semaphore is only ever made after its guard, so no guard means none.
  g->guardFd = openat(g->obj.dirFd, guard.c_str(),
                      O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (g->guardFd < 0) return !create && errno == ENOENT ? SEM_NOT_FOUND : SEM_FAILED;
  while (flock(g->guardFd, LOCK_EX) != 0) {
    if (errno != EINTR) return SEM_FAILED;
  }
  return SEM_OK;
}

// Opens the file that is there. -1 with errno ENOENT when there is none or it
// is stale (a stale one is removed).
int OpenLive(Guarded* g) {
  int fd = openat(g->obj.dirFd, g->obj.leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // Holders keep shared locks; an exclusive one is only to be had when there
  // are none.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(g->obj.dirFd, g->obj.leaf.c_str(), 0);
    close(fd);
    errno = ENOENT;
    return -1;
  }
  if (errno != EWOULDBLOCK) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Takes a holder's lock on `fd` and maps the state word into `out`, which
// takes over the folder's descriptor.
int Hold(int fd, Guarded* g, EventSem* out) {
  struct stat st;
  // Never blocks: only a holder that shares its descriptor with a forked child
  // and closed it can leave an exclusive lock behind, and then this fails.
  int locked;
  while ((locked = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 || fstat(fd, &st) != 0 ||
      st.st_size < static_cast<off_t>(STATE_SIZE)) {
    close(fd);
    return SEM_FAILED;
  }
  void* p = mmap(nullptr, STATE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return SEM_FAILED;
  }
  out->fd = fd;
  out->state = p;
  out->dirFd = g->obj.dirFd;
  g->obj.dirFd = -1;
  memcpy(out->leaf, g->obj.leaf.c_str(), g->obj.leaf.size() + 1);
  return SEM_OK;
}

}  // namespace

int EventSemCreate(const char* name, EventSem* out) {
  *out = EventSem();
  Guarded g;
  int r = Enter(name, true, &g);
  if (r != SEM_OK) return r;
  int fd = OpenLive(&g);
  if (fd >= 0) {
    close(fd);
    return SEM_EXISTS;
  }
  if (errno != ENOENT) return SEM_FAILED;
  fd = openat(g.obj.dirFd, g.obj.leaf.c_str(),
              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SEM_FAILED;
  // A fresh file reads as zeros: the reset state.
  if (ftruncate(fd, STATE_SIZE) != 0) {
    unlinkat(g.obj.dirFd, g.obj.leaf.c_str(), 0);
    close(fd);
    return SEM_FAILED;
  }
  r = Hold(fd, &g, out);
  if (r != SEM_OK) unlinkat(g.obj.dirFd, g.obj.leaf.c_str(), 0);
  return r;
}

int EventSemOpen(const char* name, EventSem* out) {
  *out = EventSem();
  Guarded g;
  int r = Enter(name, false, &g);
  if (r != SEM_OK) return r;
  int fd = OpenLive(&g);
  if (fd < 0) return errno == ENOENT ? SEM_NOT_FOUND : SEM_FAILED;
  return Hold(fd, &g, out);
}

int EventSemPost(EventSem* sem) {
  if (sem->state == nullptr) return SEM_FAILED;
  if (Word(sem)->exchange(1) == 1) return SEM_ALREADY_POSTED;
  Futex(sem->state, FUTEX_WAKE, INT_MAX, nullptr);
  return SEM_OK;
}

int EventSemWait(EventSem* sem, int32_t timeoutMs) {
  if (sem->state == nullptr) return SEM_FAILED;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (timeoutMs >= 0) {
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
  }
  while (Word(sem)->load() == 0) {
    if (timeoutMs < 0) {
      Futex(sem->state, FUTEX_WAIT, 0, nullptr);
      continue;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, so wakeups
    // and interrupted waits never stretch the limit.
    long rc = Futex(sem->state, FUTEX_WAIT_BITSET, 0, &deadline);
    if (rc != 0 && errno == ETIMEDOUT) {
      return Word(sem)->load() != 0 ? SEM_OK : SEM_TIMEOUT;
    }
  }
  return SEM_OK;
}

int EventSemClose(EventSem* sem) {
  if (sem->fd < 0) return SEM_FAILED;
  munmap(sem->state, STATE_SIZE);
  int guardFd = openat(sem->dirFd, (std::string(sem->leaf) + ".lock").c_str(),
                       O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (guardFd >= 0) {
    while (flock(guardFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Only the last holder can turn its shared lock into an exclusive one. The
    // name is checked to be still this file before it is removed.
    struct stat mine, there;
    if (flock(sem->fd, LOCK_EX | LOCK_NB) == 0 && fstat(sem->fd, &mine) == 0 &&
        fstatat(sem->dirFd, sem->leaf, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
      unlinkat(sem->dirFd, sem->leaf, 0);
    }
  }
  close(sem->fd);
  if (guardFd >= 0) close(guardFd);
  close(sem->dirFd);
  *sem = EventSem();
  return SEM_OK;
}
