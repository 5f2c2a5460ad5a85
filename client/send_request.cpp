#include "send_request.h"

#include "connection.h"
#include "queue.h"
#include "registrations.h"
#include "request_record.h"
#include "undelivered_lines.h"

namespace {

// One write on the current connection; QUEUE_NOT_FOUND also when there is none.
int WriteOnce(uint32_t code, const TraceRequest* rq) {
  Connection* c = AcquireConnection();
  if (c == nullptr) return QUEUE_NOT_FOUND;
  int rc = QueueWrite(&c->queue, code, rq, sizeof *rq);
  ReleaseConnection(c);
  if (rc == QUEUE_NOT_FOUND) ServerGone(c);
  return rc;
}

}  // namespace

Connection* ConnectionFor(uint32_t code) {
  if (Connection* c = AcquireConnection()) return c;
  // Without a connection, while the server counts as lost, another thread may
  // be connecting anew right now: the request waits for that instead of
  // being dropped in between.
  const bool connects = code == RQ_TRACE || code == RQ_REGISTER;
  const bool made = connects ? ClientConnect() == QUEUE_OK : ServerWasLost() && ClientAwaitConnect();
  Connection* c = made ? AcquireConnection() : nullptr;
  if (c == nullptr && code == RQ_TRACE) CountLineWithoutServer();
  return c;
}

int SendOn(Connection* c, uint32_t code, const TraceRequest* rq) {
  int rc = QueueWrite(&c->queue, code, rq, sizeof *rq);
  ReleaseConnection(c);
  if (rc == QUEUE_NOT_FOUND) {
    ServerGone(c);
    // One started since is reached at once (never started from here): the
    // connect tells it this process's registrations first.
    if (ClientConnect() == QUEUE_OK) rc = WriteOnce(code, rq);
  }
  if (rc != QUEUE_OK) {
    if (code == RQ_TRACE) CountUndeliveredLine();
    return 0;
  }
  NoteRequest(code, *rq);
  // The server takes requests again: the lines it did not take are told
  // here, after this one. Not after a stop (VrnStopProcess tells them first).
  if (code != RQ_STOP_PROCESS) SendUndeliveredReport();
  return 1;
}

int SendTextOn(Connection* c, uint32_t code, const char* text) {
  TraceRequest rq;
  FillRequest(&rq, text);
  return SendOn(c, code, &rq);
}

int SendRequest(uint32_t code, const char* text) {
  Connection* c = ConnectionFor(code);
  return c != nullptr ? SendTextOn(c, code, text) : 0;
}

int SendOpenTrace(const char* fileName) { return SendRequest(RQ_OPEN_TRACE, fileName); }

void SendUndeliveredReport() {
  UndeliveredLines lines;
  if (!BeginUndeliveredReport(&lines)) return;
  char text[VRN_TEXT_SIZE];
  FormatUndeliveredReport(lines, text, sizeof text);
  TraceRequest rq;
  FillRequest(&rq, text);
  EndUndeliveredReport(lines, WriteOnce(RQ_TRACE, &rq) == QUEUE_OK);
}
