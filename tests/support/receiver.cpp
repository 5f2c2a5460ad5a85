#include "receiver.h"

#include <cstring>

#include "vrn_protocol.h"

namespace {
// The request word that the server reads and drops; used as a marker here.
constexpr uint32_t MARKER = 11108;
}  // namespace

bool Receiver::Start(bool ready) {
  if (QueueCreate(VRN_QUEUE_NAME, &queue_) != QUEUE_OK) return false;
  if (ready) {
    // As the server does: a semaphore that is held already (by a client that
    // waits, or for a moment by a process that has just ended) is used.
    if (EventSemOpen(VRN_SEM_NAME, &sem_) != SEM_OK &&
        EventSemCreate(VRN_SEM_NAME, &sem_) != SEM_OK &&
        EventSemOpen(VRN_SEM_NAME, &sem_) != SEM_OK) {
      return false;
    }
    haveSem_ = true;
    const int posted = EventSemPost(&sem_);
    if (posted != SEM_OK && posted != SEM_ALREADY_POSTED) return false;
  }
  reader_ = std::thread([this] { Run(); });
  return true;
}

void Receiver::Stop() {
  if (reader_.joinable()) {
    QueueWakeup(&queue_);
    reader_.join();
  }
  QueueDestroy(&queue_);
  if (haveSem_) EventSemClose(&sem_);
  haveSem_ = false;
}

void Receiver::Run() {
  static QueueElement element;  // large; one reader per process
  while (QueueRead(&queue_, &element) == QUEUE_OK) {
    std::lock_guard<std::mutex> hold(lock_);
    if (element.code == MARKER) {
      ++markersSeen_;
      changed_.notify_all();
      continue;
    }
    Received r;
    r.code = element.code;
    r.pid = element.pid;
    if (element.length >= offsetof(TraceRequest, text)) {
      TraceRequest request;
      std::memset(&request, 0, sizeof request);
      std::memcpy(&request, element.data, element.length);
      request.text[VRN_TEXT_SIZE - 1] = '\0';
      r.tid = request.tid;
      r.text = request.text;
    }
    elements_.push_back(r);
  }
}

std::vector<Received> Receiver::Collect() {
  QueueClient client;
  std::unique_lock<std::mutex> hold(lock_);
  unsigned want = ++markersSent_;
  hold.unlock();
  if (QueueOpen(VRN_QUEUE_NAME, &client) == QUEUE_OK) {
    QueueWrite(&client, MARKER, nullptr, 0);
    QueueClose(&client);
  }
  hold.lock();
  changed_.wait_for(hold, std::chrono::seconds(30), [&] { return markersSeen_ >= want; });
  std::vector<Received> out;
  out.swap(elements_);
  return out;
}

std::vector<std::string> TextsOf(const std::vector<Received>& all, uint32_t code) {
  std::vector<std::string> out;
  for (const Received& r : all) {
    if (r.code == code) out.push_back(r.text);
  }
  return out;
}
