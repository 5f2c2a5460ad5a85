#include "registrations.h"

#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "send_request.h"

namespace {

enum Switch { SWITCH_UNKNOWN, SWITCH_ON, SWITCH_OFF };

// One thread as the server knows it.
struct ThreadNote {
  uint32_t tid = 0;
  bool registered = false;
  std::string name;
  bool fileOpen = false;
  std::string fileName;
  Switch append = SWITCH_UNKNOWN;
  Switch traceOn = SWITCH_UNKNOWN;
};

std::mutex notesLock;
std::vector<ThreadNote> notes;  // registered ones in the order of registration
pid_t notesOf = 0;              // the process that took the notes

// The lock is held across fork, so that the child gets it free.
void LockForFork() { notesLock.lock(); }
void UnlockAfterFork() { notesLock.unlock(); }

__attribute__((constructor)) void RegisterForkHandler() {
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
}

// The notes of this process; a forked child has registered nothing yet,
// whatever its parent did. Caller holds notesLock.
std::vector<ThreadNote>& Notes() {
  const pid_t self = getpid();
  if (notesOf != self) {
    notes.clear();
    notesOf = self;
  }
  return notes;
}

ThreadNote* Find(uint32_t tid) {
  for (ThreadNote& note : Notes()) {
    if (note.tid == tid) return &note;
  }
  return nullptr;
}

ThreadNote& FindOrAdd(uint32_t tid) {
  if (ThreadNote* note = Find(tid)) return *note;
  std::vector<ThreadNote>& all = Notes();
  all.emplace_back();
  all.back().tid = tid;
  return all.back();
}

Switch SwitchOf(const char* text) {
  if (strcmp(text, "TRUE") == 0) return SWITCH_ON;
  if (strcmp(text, "FALSE") == 0) return SWITCH_OFF;
  return SWITCH_UNKNOWN;
}

int Send(QueueClient* queue, uint32_t code, uint32_t tid, const char* text) {
  TraceRequest rq;
  StampRequest(&rq);
  rq.tid = tid;
  SetRequestText(&rq, text);
  return QueueWrite(queue, code, &rq, sizeof rq);
}

}  // namespace

void NoteRequest(uint32_t code, const TraceRequest& rq) {
  switch (code) {
    case RQ_REGISTER:
    case RQ_DEREGISTER:
    case RQ_OPEN_TRACE:
    case RQ_CLOSE_TRACE:
    case RQ_APPEND_ON_OFF:
    case RQ_TRACE_ON_OFF:
      break;
    default:
      return;
  }
  std::lock_guard<std::mutex> hold(notesLock);
  if (code == RQ_DEREGISTER) {
    std::vector<ThreadNote>& all = Notes();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (it->tid == rq.tid) {
        all.erase(it);
        break;
      }
    }
    return;
  }
  ThreadNote& note = FindOrAdd(rq.tid);
  const Switch value = SwitchOf(rq.text);
  switch (code) {
    case RQ_REGISTER:
      if (!note.registered) {
        note.registered = true;
        note.name = rq.text;
      }
      break;
    case RQ_OPEN_TRACE:
      if (!note.fileOpen) {
        note.fileOpen = true;
        note.fileName = rq.text;
      }
      break;
    case RQ_CLOSE_TRACE:
      note.fileOpen = false;
      break;
    case RQ_APPEND_ON_OFF:
      if (value != SWITCH_UNKNOWN) note.append = value;
      break;
    case RQ_TRACE_ON_OFF:
      if (value != SWITCH_UNKNOWN) note.traceOn = value;
      break;
    default:
      break;
  }
}

void ForgetRegistrations() {
  std::lock_guard<std::mutex> hold(notesLock);
  Notes().clear();
}

int ReplayRegistrations(QueueClient* queue) {
  std::vector<ThreadNote> copy;
  {
    std::lock_guard<std::mutex> hold(notesLock);
    copy = Notes();
  }
  for (const ThreadNote& note : copy) {
    if (!note.registered) continue;
    if (int rc = Send(queue, RQ_REGISTER, note.tid, note.name.c_str())) return rc;
  }
  // A thread that is not registered itself can still own the process's file
  // (one file per process), so its notes are replayed too; the server ignores
  // what does not apply.
  for (const ThreadNote& note : copy) {
    int rc = QUEUE_OK;
    if (note.fileOpen) {
      rc = Send(queue, RQ_APPEND_ON_OFF, note.tid, "TRUE");
      if (rc == QUEUE_OK) rc = Send(queue, RQ_OPEN_TRACE, note.tid, note.fileName.c_str());
      if (rc == QUEUE_OK && note.traceOn == SWITCH_OFF) {
        rc = Send(queue, RQ_TRACE_ON_OFF, note.tid, "FALSE");
      }
    }
    // The thread's next open rewrites or appends as it had asked.
    if (rc == QUEUE_OK && note.append != SWITCH_UNKNOWN &&
        (!note.fileOpen || note.append == SWITCH_OFF)) {
      rc = Send(queue, RQ_APPEND_ON_OFF, note.tid, note.append == SWITCH_ON ? "TRUE" : "FALSE");
    }
    if (rc != QUEUE_OK) return rc;
  }
  return QUEUE_OK;
}
