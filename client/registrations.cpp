#include "registrations.h"

#include <string.h>
#include <unistd.h>

#include <vector>

#include "client_state.h"
#include "request_record.h"

namespace {

// The notes of this process; a forked child has registered nothing yet,
// whatever its parent did.
std::vector<ThreadNote>& Notes(RegistrationNotes* notes) EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  const pid_t self = getpid();
  if (notes->takenBy != self) {
    notes->threads.clear();
    notes->takenBy = self;
  }
  return notes->threads;
}

ThreadNote& FindOrAdd(RegistrationNotes* notes, uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  std::vector<ThreadNote>& all = Notes(notes);
  for (ThreadNote& note : all) {
    if (note.tid == tid) return note;
  }
  all.emplace_back();
  all.back().tid = tid;
  return all.back();
}

void Forget(RegistrationNotes* notes, uint32_t tid) EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  std::vector<ThreadNote>& all = Notes(notes);
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->tid == tid) {
      all.erase(it);
      return;
    }
  }
}

NoteSwitch SwitchOf(const char* text) {
  if (strcmp(text, "TRUE") == 0) return SWITCH_ON;
  if (strcmp(text, "FALSE") == 0) return SWITCH_OFF;
  return SWITCH_UNKNOWN;
}

int Send(QueueClient* queue, uint32_t code, uint32_t tid, const char* text) {
  TraceRequest rq;
  FillRequest(&rq, text);
  rq.tid = tid;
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
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  if (code == RQ_DEREGISTER) {
    Forget(notes, rq.tid);
    return;
  }
  ThreadNote& note = FindOrAdd(notes, rq.tid);
  const NoteSwitch value = SwitchOf(rq.text);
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
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  Notes(notes).clear();
}

int ReplayRegistrations(QueueClient* queue) {
  // Sent from a copy: a write may wait for the queue, and other threads take
  // notes meanwhile.
  std::vector<ThreadNote> copy;
  {
    RegistrationNotes* notes = &gClient.notes;
    MutexLock hold(&notes->lock);
    copy = Notes(notes);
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
