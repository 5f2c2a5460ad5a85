// A stand-in for the trace server in tests: owns the server queue and the
// ready semaphore of the test's runtime directory and keeps every element that
// arrives, in order.
#ifndef VRN_TESTS_SCRIPT_RECEIVER_H
#define VRN_TESTS_SCRIPT_RECEIVER_H

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_sem.h"
#include "queue.h"

struct Received {
  uint32_t code = 0;
  pid_t pid = 0;
  uint32_t tid = 0;
  std::string text;
};

class Receiver {
 public:
  ~Receiver() { Stop(); }
  // Takes the queue; with `ready`, also creates and posts the ready semaphore,
  // so that VrnInitProcess finds a server. False when either fails.
  bool Start(bool ready = true);
  void Stop();
  // Everything that arrived before this call, in order, and forgets it. Only
  // complete when the senders have returned from their sends (or exited).
  std::vector<Received> Collect();

 private:
  void Run();
  QueueServer queue_;
  EventSem sem_;
  bool haveSem_ = false;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> elements_;
  unsigned markersSeen_ = 0;
  unsigned markersSent_ = 0;
};

// The texts of the elements with `code`, in order.
std::vector<std::string> TextsOf(const std::vector<Received>& all, uint32_t code);

#endif  // VRN_TESTS_SCRIPT_RECEIVER_H
