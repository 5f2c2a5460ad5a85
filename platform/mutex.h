// The locks of the server, its window code and the client library, and clang's
// thread-safety annotations for them.
//
// Every piece of shared state says which lock guards it (GUARDED_BY), every
// function whose caller must hold a lock says so (EXCLUSIVE_LOCKS_REQUIRED),
// and a function that takes a lock itself says that its caller must not hold
// it (LOCKS_EXCLUDED). clang checks this with -Wthread-safety in every target
// that has a lock; other compilers ignore the annotations.
//
// Mutex is a plain, non-recursive lock: a thread that holds it must not take
// it again. CondVar waits with a Mutex that the waiter holds.
#ifndef VRN_PLATFORM_MUTEX_H
#define VRN_PLATFORM_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#if defined(__clang__)
#define VRN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VRN_THREAD_ANNOTATION(x)
#endif

#define LOCKABLE VRN_THREAD_ANNOTATION(capability("mutex"))
#define SCOPED_LOCKABLE VRN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VRN_THREAD_ANNOTATION(guarded_by(x))
#define EXCLUSIVE_LOCKS_REQUIRED(...) VRN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) VRN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define EXCLUSIVE_LOCK_FUNCTION(...) VRN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define EXCLUSIVE_TRYLOCK_FUNCTION(...) VRN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) VRN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VRN_THREAD_ANNOTATION(no_thread_safety_analysis)

class LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  // True when it was free and is held now.
  bool TryLock() EXCLUSIVE_TRYLOCK_FUNCTION(true) { return mutex_.try_lock(); }
  void Unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction.
class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() UNLOCK_FUNCTION() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// A condition variable. Wait and WaitFor take the Mutex the caller holds,
// release it while they sleep and hold it again when they return; they may
// return without a signal, so callers wait in a loop on their condition. All
// waiters of one CondVar use the same Mutex.
//
// The condition variable inside is never destroyed. The core's condition
// variables live as long as the process, and a thread may still be waiting on
// one when the process ends (a thread left to end with the process after a join
// timed out); destroying a condition variable that has a waiter blocks for ever
// in the C library, which would turn the exit into a hang. Nothing is lost by
// not destroying it: it holds no resource of the system.
class CondVar {
 public:
  CondVar() { new (storage_) std::condition_variable(); }
  ~CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex* mutex) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    Cond().wait(lock);
    lock.release();
  }
  // False when `timeout` passed without a signal.
  bool WaitFor(Mutex* mutex, std::chrono::milliseconds timeout) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    const bool signalled = Cond().wait_for(lock, timeout) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }
  void Signal() { Cond().notify_one(); }
  void SignalAll() { Cond().notify_all(); }

 private:
  std::condition_variable& Cond() { return *std::launder(reinterpret_cast<std::condition_variable*>(storage_)); }

  alignas(std::condition_variable) unsigned char storage_[sizeof(std::condition_variable)];
};

#endif  // VRN_PLATFORM_MUTEX_H
