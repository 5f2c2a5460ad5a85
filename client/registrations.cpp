#include "registrations.h"

#include <string.h>
#include <unistd.h>

#include <vector>

#include "client_state.h"
#include "region_lanes.h"
#include "request_record.h"

namespace {

// The notes of this process; a forked child has registered nothing yet,
// whatever its parent did.
std::vector<ThreadNote>& Notes(RegistrationNotes* notes) EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  const pid_t self = getpid();
  if (notes->takenBy != self) {
    notes->threads.clear();
    notes->pending.clear();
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

bool Noted(uint32_t code) {
  switch (code) {
    case RQ_REGISTER:
    case RQ_DEREGISTER:
    case RQ_OPEN_TRACE:
    case RQ_CLOSE_TRACE:
    case RQ_APPEND_ON_OFF:
    case RQ_TRACE_ON_OFF:
      return true;
    default:
      return false;
  }
}

// The request as the server will have carried it out.
void Apply(RegistrationNotes* notes, uint32_t code, uint32_t tid, const char* text)
    EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  if (code == RQ_DEREGISTER) {
    Forget(notes, tid);
    return;
  }
  ThreadNote& note = FindOrAdd(notes, tid);
  const NoteSwitch value = SwitchOf(text);
  switch (code) {
    case RQ_REGISTER:
      if (!note.registered) {
        note.registered = true;
        note.name = text;
      }
      break;
    case RQ_OPEN_TRACE:
      if (!note.fileOpen) {
        note.fileOpen = true;
        note.fileName = text;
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

// The region's requests that the server has written count now, in the order
// sent; `all`: every one of them.
void Commit(RegistrationNotes* notes, bool all) EXCLUSIVE_LOCKS_REQUIRED(notes->lock) {
  Notes(notes);
  const ClientConnection& cc = gClient.connection;
  const bool made = cc.regionMade.load(std::memory_order_acquire);
  if (!all && !made) return;
  std::vector<PendingNote> left;
  for (PendingNote& p : notes->pending) {
    if (all || LaneConsumed(cc.region, p.lane) >= p.end) {
      Apply(notes, p.code, p.tid, p.text.c_str());
    } else {
      left.push_back(std::move(p));
    }
  }
  notes->pending.swap(left);
}

}  // namespace

void NoteRequest(uint32_t code, const TraceRequest& rq) {
  if (!Noted(code)) return;
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  Notes(notes);
  Apply(notes, code, rq.tid, rq.text);
}

void NoteRegionRequest(uint32_t code, uint32_t tid, const char* text, uint32_t lane, uint64_t end) {
  if (!Noted(code)) return;
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  Commit(notes, false);
  PendingNote note;
  note.lane = lane;
  note.end = end;
  note.code = code;
  note.tid = tid;
  note.text = text;
  notes->pending.push_back(std::move(note));
}

void CommitRegionNotes() {
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  Commit(notes, true);
}

void ForgetRegistrations() {
  RegistrationNotes* notes = &gClient.notes;
  MutexLock hold(&notes->lock);
  Notes(notes).clear();
  notes->pending.clear();
}

int ReplayRegistrations(QueueClient* queue) {
  // Sent from a copy: a write may wait for the queue, and other threads take
  // notes meanwhile.
  std::vector<ThreadNote> copy;
  {
    RegistrationNotes* notes = &gClient.notes;
    MutexLock hold(&notes->lock);
    Commit(notes, false);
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
