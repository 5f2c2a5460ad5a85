// The shared-memory transport: the second wire format between the client
// library and the server, beside the queue's datagrams (vrn_protocol.h).
// Data only, no I/O. Every offset below is fixed; both sides check them.
//
// A client process makes one region for its life: a memfd sealed against
// growing and shrinking, mapped shared (and not into forked children). It
// hands the region to the server in one datagram on the queue socket:
// request word RQ_REGION_HANDOVER, data one TraceRequest (stamp and tid of
// the sending thread, text ""), the memfd and an eventfd as SCM_RIGHTS, and
// the kernel's SCM_CREDENTIALS. A server without this transport reads and
// drops the element like any code it does not know; a server that has it
// says so in its queue's lock file ("PID region VERSION", queue.h), so a
// client hands a region only to a server of its own version and otherwise
// stays on the socket.
//
// The server answers in the region's header (`answer`, a futex word): it
// accepts only a memfd of the user it runs as, of the size the header
// names, sealed, with this magic and version, sane lane indices, and held
// open by the process that the kernel names as the sender. A refusal is
// answered as soon as the offer is read; "accepted" once the server has
// handled everything it read before the offer, so that the client's first
// record comes after all of it. Until the client reads VRN_ANSWER_ACCEPTED
// it writes nothing into the region; a refusal (or no answer in time, after which the
// client withdraws its offer) keeps it on the socket.
//
// Layout of the memfd (all little-endian):
//   0       VrnRegionHeader (one page)
//   4096    VrnLane[laneCount], 128 bytes each
//   dataOffset (16384)
//           laneCount lanes of laneBytes each, lane i at
//           dataOffset + i * laneBytes
//
// Lanes. Each lane is a byte ring with a single writer at a time: a thread
// takes a lane of its own (owner = its tid) for its life; threads beyond the
// lanes share the last one under its futex lock. A lane's records are in the
// order of their calls, which is that thread's order. Positions are byte
// counts since the region was made (64 bits, never wrapping); a position's
// place in the lane is pos % laneBytes. Records are 8-byte aligned and never
// wrap: a record that does not fit before the lane's end is preceded by a
// PAD record up to the end.
//   - published: the end of the last whole record. The writer sets bit 0
//     when it starts a record (the server masks the low 3 bits) and stores
//     the new end, bit 0 clear, with release order when the record is whole.
//     A lane whose writer's process has ended with bit 0 set lost that one
//     record.
//   - consumed: the server has written every record before it to its files;
//     it advances it after each batch it has written, so that a server that
//     is killed leaves the rest for the next one (at most one batch is
//     written twice). The writer may reuse the room before it.
//   - room: a writer may write up to consumed + laneBytes.
//
// Order. Each record carries the CLOCK_MONOTONIC time of its call, taken
// after the lane and its room were had; the server merges all lanes of all
// regions and its socket elements (which get the server's read time) by that
// time, and hands a record out only when its time lies before the moment it
// began to look at the lanes, so that every call that returned before this
// one began has been found (platform/region_reader.h). Records that the
// region held when it was handed over count as arriving at the hand-over.
//
// Wake-ups. The server sets `asleep` in every region before it sleeps; a
// writer that publishes and finds it set clears it and writes the eventfd
// once. A server that lets go of a region (it ends, or finds the region
// unsound) sets `closed`; the writers look at it after each record and take
// their requests to the next server.
//
// Room. A writer may fill a lane up to `roomLimit` bytes past `consumed`
// (the whole lane when it is 0 or larger). The server sets it from the
// regions it reads, so that all their lanes together hold no more than it
// writes in well under the 2 seconds a full lane waits: a writer then never
// waits that long for room behind the lines of many other processes.
//
// A writer that finds its lane full adds itself to `writersWaiting`
// and waits on `spaceSeq`, which the server bumps (and wakes) when it frees
// room while writers wait.
#ifndef VRN_REGION_H
#define VRN_REGION_H

#include <stddef.h>
#include <stdint.h>

#include "vrn_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

// The request word of the hand-over datagram (outside RQ_REGISTER ..
// RQ_REGISTER_RUN: a server without this transport reads and drops it).
#define RQ_REGION_HANDOVER 11150

#define VRN_REGION_MAGIC 0x4e52564bu  // "KVRN"
#define VRN_REGION_VERSION 1

#define VRN_REGION_HEADER_BYTES 4096
#define VRN_REGION_LANE_TABLE 4096
#define VRN_REGION_LANE_CONTROL_BYTES 128
#define VRN_REGION_DATA_OFFSET 16384
#define VRN_REGION_MAX_LANES 64
#define VRN_REGION_MIN_LANE_BYTES 65536u
#define VRN_REGION_MAX_LANE_BYTES (16u * 1024 * 1024)

// VrnRegionHeader.answer: the futex word of the hand-over.
enum VrnRegionAnswer {
  VRN_ANSWER_PENDING = 0,   // offered, not answered yet
  VRN_ANSWER_ACCEPTED = 1,  // the server reads the region
  VRN_ANSWER_REFUSED = 2,   // refused; `refusal` says why
  VRN_ANSWER_WITHDRAWN = 3  // the client gave up waiting and stays on the socket
};

// VrnRegionHeader.refusal.
enum VrnRegionRefusal {
  VRN_REFUSED_NONE = 0,
  VRN_REFUSED_DESCRIPTORS = 1,  // not a memfd and an eventfd of this user
  VRN_REFUSED_SEALS = 2,        // the memfd can still grow or shrink
  VRN_REFUSED_SIZE = 3,         // its size is not the one the header names
  VRN_REFUSED_MAGIC = 4,
  VRN_REFUSED_VERSION = 5,
  VRN_REFUSED_GEOMETRY = 6,     // lane count or size out of range
  VRN_REFUSED_INDICES = 7,      // a lane's positions are impossible
  VRN_REFUSED_OWNER = 8,        // the sender's process does not hold the memfd
  VRN_REFUSED_LIMIT = 9         // the server holds as many regions as it takes
};

// VrnRegionRecord.kind.
#define VRN_RECORD_REQUEST 1
#define VRN_RECORD_PAD 2

// VrnRegionRecord.flags.
#define VRN_RECORD_ECHO 1         // the script reader's echo of a line
#define VRN_RECORD_LOST_REPORT 2  // the library's report of lines the server did not take

typedef struct VrnRegionHeader {
  // Written by the client before the hand-over, never changed afterwards.
  uint32_t magic;       // 0   VRN_REGION_MAGIC
  uint32_t version;     // 4   VRN_REGION_VERSION
  uint32_t laneCount;   // 8   1 .. VRN_REGION_MAX_LANES
  uint32_t laneBytes;   // 12  a power of two, VRN_REGION_MIN_LANE_BYTES ..
  uint64_t totalBytes;  // 16  the memfd's size: dataOffset + laneCount * laneBytes
  uint32_t dataOffset;  // 24  VRN_REGION_DATA_OFFSET
  uint32_t ownerPid;    // 28  the client's pid, for a cross-check only
  uint8_t reserved0[32];
  // The hand-over's answer, written by the server (futex word `answer`).
  uint32_t answer;      // 64  VrnRegionAnswer; the client sets PENDING before it offers
  uint32_t refusal;     // 68  VrnRegionRefusal
  uint32_t serverPid;   // 72  the server that answered
  uint8_t reserved1[52];
  // Written by the server, read by every writer after each record.
  uint32_t asleep;      // 128 1 while the server sleeps (or is about to)
  uint32_t closed;      // 132 1: the server that read the region has let go of it
  // The bytes of a lane that a writer may fill at most, 0 for the whole lane
  // (see "Room" above).
  uint32_t roomLimit;   // 136
  uint8_t reserved2[52];
  // Room for waiting writers.
  uint32_t spaceSeq;        // 192 futex word, bumped when room is freed for waiting writers
  uint32_t writersWaiting;  // 196 writers waiting for room
  uint8_t reserved3[56];
  // Lanes in use: the server looks at lanes [0, lanesUsed) and the last one.
  uint32_t lanesUsed;   // 256
  uint8_t reserved4[VRN_REGION_HEADER_BYTES - 260];
} VrnRegionHeader;

typedef struct VrnLane {
  // The writer's cache line.
  uint32_t owner;       // +0  the tid of the thread the lane belongs to; 0 free
  uint32_t lock;        // +4  futex lock of the shared (last) lane: 0 free, 1 held, 2 contended
  uint64_t published;   // +8  end of the last whole record; bit 0 while one is written
  uint32_t nextSeq;     // +16 the number of the lane's next record
  uint8_t reserved0[44];
  // The server's cache line.
  uint64_t consumed;    // +64 the server has written every record before this
  uint8_t reserved1[56];
} VrnLane;

// One record in a lane, followed at offset 48 by its text: textLength bytes
// and a NUL (VrnRecordText).
typedef struct VrnRegionRecord {
  uint32_t size;        // 0   bytes of the whole record, a multiple of 8
  uint8_t kind;         // 4   VRN_RECORD_REQUEST or VRN_RECORD_PAD (then only size is set)
  uint8_t flags;        // 5   VRN_RECORD_ECHO, VRN_RECORD_LOST_REPORT
  uint16_t textLength;  // 6   at most VRN_TEXT_MAX
  uint32_t code;        // 8   the request code (RQ_REGISTER .. RQ_REGISTER_RUN)
  uint32_t seq;         // 12  the lane's record number: 0, 1, 2 ... (PAD records take none)
  int64_t monoNs;       // 16  CLOCK_MONOTONIC of the call: the order
  int64_t realNs;       // 24  CLOCK_REALTIME of the same call; `stamp` is its local time
  VrnDateTime stamp;    // 32
  uint32_t tid;         // 44  the sending thread's kernel id
} VrnRegionRecord;

#define VRN_RECORD_HEADER_BYTES 48
#define VRN_PAD_RECORD_BYTES 8

// Bytes of a record with `textLength` bytes of text (and its NUL).
static inline uint32_t VrnRecordSize(uint32_t textLength) {
  return (VRN_RECORD_HEADER_BYTES + textLength + 1 + 7u) & ~7u;
}
#define VRN_RECORD_MAX_BYTES ((VRN_RECORD_HEADER_BYTES + VRN_TEXT_MAX + 1 + 7) & ~7)

// The text that follows a record's header.
static inline const char* VrnRecordText(const VrnRegionRecord* record) {
  return (const char*)record + VRN_RECORD_HEADER_BYTES;
}

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
#define VRN_STATIC_ASSERT static_assert
#else
#define VRN_STATIC_ASSERT _Static_assert
#endif
VRN_STATIC_ASSERT(sizeof(VrnRegionHeader) == VRN_REGION_HEADER_BYTES, "header is one page");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, answer) == 64, "answer at 64");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, asleep) == 128, "asleep at 128");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, closed) == 132, "closed at 132");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, roomLimit) == 136, "roomLimit at 136");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, spaceSeq) == 192, "spaceSeq at 192");
VRN_STATIC_ASSERT(offsetof(VrnRegionHeader, lanesUsed) == 256, "lanesUsed at 256");
VRN_STATIC_ASSERT(sizeof(VrnLane) == VRN_REGION_LANE_CONTROL_BYTES, "lane control is 128 bytes");
VRN_STATIC_ASSERT(offsetof(VrnLane, published) == 8, "published at 8");
VRN_STATIC_ASSERT(offsetof(VrnLane, consumed) == 64, "consumed at 64");
VRN_STATIC_ASSERT(VRN_REGION_LANE_TABLE + VRN_REGION_MAX_LANES * VRN_REGION_LANE_CONTROL_BYTES <=
                      VRN_REGION_DATA_OFFSET,
                  "lane table before the data");
VRN_STATIC_ASSERT(sizeof(VrnRegionRecord) == VRN_RECORD_HEADER_BYTES, "record header is 48 bytes");
VRN_STATIC_ASSERT(offsetof(VrnRegionRecord, monoNs) == 16, "monoNs at 16");
VRN_STATIC_ASSERT(offsetof(VrnRegionRecord, stamp) == 32, "stamp at 32");
VRN_STATIC_ASSERT(offsetof(VrnRegionRecord, tid) == 44, "tid at 44");
#undef VRN_STATIC_ASSERT

#endif  // VRN_REGION_H
