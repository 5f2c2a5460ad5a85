#include "send_request.h"

#include "connection.h"
#include "futex.h"
#include "queue.h"
#include "region_writer.h"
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

// After a write into the region: a region that went out of use meanwhile
// has what it holds sent on the queue; a server that let go of it or that a
// new one replaced is looked at at once (one load each: the words change
// only then), and whether the server lives now and then (one thread at a
// time).
void AfterRegionWrite(const RegionPlace& place) {
  ClientConnection& cc = gClient.connection;
  const uint32_t use = cc.regionUse.load(std::memory_order_seq_cst);
  if (use == REGION_UNUSED) {
    ResendStrandedRegion();
    return;
  }
  const bool letGo = use == REGION_LIVE && LoadRelaxed(&RegionHeaderOf(cc.region)->closed) != 0;
  if (letGo || ServerReplaced()) {
    CheckRegionServer();
    return;
  }
  int64_t due = cc.nextRegionCheckNs.load(std::memory_order_relaxed);
  if (place.monoNs >= due &&
      cc.nextRegionCheckNs.compare_exchange_strong(
          due, place.monoNs + static_cast<int64_t>(REGION_CHECK_MS) * 1000000,
          std::memory_order_relaxed)) {
    CheckRegionServer();
  }
}

enum RegionSent { REGION_NOT_TAKEN = 0, REGION_TAKEN = 1, REGION_OUT_OF_USE = 2 };

// One request into the region, noted when it counts for a replay.
RegionSent RegionSend(uint32_t code, uint8_t flags, const RegionText& text) {
  RegionPlace place;
  if (!RegionWrite(code, flags, text, &place, CheckRegionServer)) {
    if (place.closed) {
      // Its server stops and writes no more into it: the request goes where
      // the connection goes next (refused while that server stops).
      CheckRegionServer();
      return REGION_OUT_OF_USE;
    }
    const bool unused = gClient.connection.regionUse.load() == REGION_UNUSED;
    return unused ? REGION_OUT_OF_USE : REGION_NOT_TAKEN;
  }
  if (text.text != nullptr) NoteRegionRequest(code, CallerTid(), text.text, place.lane, place.end);
  AfterRegionWrite(place);
  return REGION_TAKEN;
}

// What follows a request: the count of a lost trace line, or the report of
// those counted before, after any taken request but a stop.
int Taken(uint32_t code, bool taken) {
  if (!taken) {
    if (code == RQ_TRACE) CountUndeliveredLine();
    return 0;
  }
  // The server takes requests again: the lines it did not take are told
  // here, after this one. Not after a stop (VrnStopProcess tells them first).
  if (code != RQ_STOP_PROCESS) SendUndeliveredReport();
  return 1;
}

int SendOnQueue(Connection* c, uint32_t code, const TraceRequest* rq) {
  int rc = QueueWrite(&c->queue, code, rq, sizeof *rq);
  ReleaseConnection(c);
  if (rc == QUEUE_NOT_FOUND) {
    ServerGone(c);
    // One started since is reached at once (never started from here): the
    // connect tells it this process's registrations first.
    if (ClientConnect() == QUEUE_OK) {
      if (RegionInUse()) {
        RegionText text;
        text.text = rq->text;
        return Taken(code, RegionSend(code, 0, text) == REGION_TAKEN);
      }
      rc = WriteOnce(code, rq);
    }
  }
  if (rc == QUEUE_OK) NoteRequest(code, *rq);
  return Taken(code, rc == QUEUE_OK);
}

}  // namespace

Route RouteFor(uint32_t code) {
  Route route;
  if (RegionInUse()) {
    route.region = true;
    return route;
  }
  ClientConnection& cc = gClient.connection;
  if (cc.regionUse.load(std::memory_order_acquire) == REGION_OFFER_DUE && OfferOwedRegion()) {
    route.region = true;
    return route;
  }
  if (Connection* c = AcquireConnection()) {
    route.connection = c;
    return route;
  }
  // Without a connection, while the server counts as lost, another thread may
  // be connecting anew right now: the request waits for that instead of
  // being dropped in between.
  const bool connects = code == RQ_TRACE || code == RQ_REGISTER;
  const bool made = connects ? ClientConnect() == QUEUE_OK : ServerWasLost() && ClientAwaitConnect();
  if (made && RegionInUse()) {
    route.region = true;
    return route;
  }
  route.connection = made ? AcquireConnection() : nullptr;
  if (!route.Any() && code == RQ_TRACE) CountLineWithoutServer();
  return route;
}

int SendOn(const Route& route, uint32_t code, const TraceRequest* rq, uint8_t recordFlags) {
  if (route.connection != nullptr) return SendOnQueue(route.connection, code, rq);
  if (!route.region) return 0;
  RegionText text;
  text.text = rq->text;
  const RegionSent sent = RegionSend(code, recordFlags, text);
  if (sent != REGION_OUT_OF_USE) return Taken(code, sent == REGION_TAKEN);
  // Its server would not take it: the queue carries this one.
  const Route again = RouteFor(code);
  if (again.connection != nullptr) return SendOnQueue(again.connection, code, rq);
  return Taken(code, false);
}

int SendTextOn(const Route& route, uint32_t code, const char* text, uint8_t recordFlags) {
  TraceRequest rq;
  FillRequest(&rq, text);
  return SendOn(route, code, &rq, recordFlags);
}

int SendRequest(uint32_t code, const char* text) {
  const Route route = RouteFor(code);
  return route.Any() ? SendTextOn(route, code, text) : 0;
}

void SendFormattedTrace(uint8_t recordFlags, size_t maxChars, const char* format, va_list args) {
  // The way out is decided before the formatting: a line that has no server
  // costs nothing more.
  Route route = RouteFor(RQ_TRACE);
  if (!route.Any()) return;
  if (route.region) {
    va_list copy;
    va_copy(copy, args);
    RegionText text;
    text.format = format;
    text.args = &copy;
    text.maxChars = maxChars;
    const RegionSent sent = RegionSend(RQ_TRACE, recordFlags, text);
    va_end(copy);
    if (sent != REGION_OUT_OF_USE) {
      Taken(RQ_TRACE, sent == REGION_TAKEN);
      return;
    }
    route = RouteFor(RQ_TRACE);
    if (route.connection == nullptr) {
      Taken(RQ_TRACE, false);
      return;
    }
  }
  TraceRequest rq;
  StampRequest(&rq);
  FormatRequestText(&rq, maxChars, format, args);
  SendOnQueue(route.connection, RQ_TRACE, &rq);
}

int SendOpenTrace(const char* fileName) { return SendRequest(RQ_OPEN_TRACE, fileName); }

void SendUndeliveredReport() {
  UndeliveredLines lines;
  if (!BeginUndeliveredReport(&lines)) return;
  char text[VRN_TEXT_SIZE];
  FormatUndeliveredReport(lines, text, sizeof text);
  bool taken = false;
  if (RegionInUse()) {
    RegionText region;
    region.text = text;
    RegionPlace place;
    taken = RegionWrite(RQ_TRACE, VRN_RECORD_LOST_REPORT, region, &place, nullptr);
  } else {
    TraceRequest rq;
    FillRequest(&rq, text);
    taken = WriteOnce(RQ_TRACE, &rq) == QUEUE_OK;
  }
  EndUndeliveredReport(lines, taken);
}
