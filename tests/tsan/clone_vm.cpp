// Linked into every test program of the ThreadSanitizer build only.
//
// ThreadSanitizer's clone interceptor (clang 14) treats every clone as a
// fork: it runs its after-fork work in the child. A child made with CLONE_VM
// (QProcess starts programs with CLONE_VM | CLONE_VFORK) shares the parent's
// memory, so that work lands in the parent's state and the runtime stops on a
// failed check. Such a child only sets up and execs, so it is handed to the C
// library's clone directly; every other clone still goes to the sanitizer.
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  // The C library's clone reads these three only for the flags that ask for
  // them; passing them on unread is what it does too.
  va_list rest;
  va_start(rest, arg);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  if ((flags & CLONE_VM) == 0) return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
  using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
  static const CloneFunction real = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
  return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
