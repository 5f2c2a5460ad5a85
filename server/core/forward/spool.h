// The forwarder's spool: the messages to send, in order, kept in a folder of
// ours (in the home directory) until the relay has acknowledged them, so that
// a relay restart, a network cut or a server restart loses none.
//
// The folder holds segment files "NNNNNNNNNNNNNNNN.seg" (hex, ascending) of
// records, the file "acked" with the position up to which the relay
// acknowledged, and "lock", held (flock) by the one server that uses the
// folder. A record is a 32-bit little-endian length, a CRC-32 of the message
// and the message. Writes are whole batches, never synced one by one: a
// process crash loses nothing that SpoolAppend had written; a machine crash
// can lose what the system had not yet put on the disk (SpoolSync bounds it)
// and can set "acked" back, which sends lines again. Opening cuts every
// segment at its first broken record (the torn end of a crash).
//
// The spool never holds more than its limit: an append that would pass it
// first removes the oldest segments, and their unsent records are counted as
// dropped (segments are a sixteenth of the limit, so at most that much goes
// at a time).
//
// Threads: one writer (SpoolAppend, SpoolSync) and one sender (SpoolRead,
// SpoolAck, SpoolSaveAck); SpoolCountsNow and SpoolSetLimit from any thread.
// The spool's own lock is a leaf; its file work happens under it, so neither
// thread may be one that must not wait for the disk.
#ifndef VRN_CORE_FORWARD_SPOOL_H
#define VRN_CORE_FORWARD_SPOOL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

struct Spool;

// A place between two records: the segment, the byte offset in it, and the
// record's ordinal (records are numbered in order from the oldest one the
// spool held when it was opened).
struct SpoolPos {
  uint64_t segment = 0;
  uint64_t offset = 0;
  uint64_t ordinal = 0;
};

// One record read: its message is `length` bytes at `start` of the buffer
// given to SpoolRead; `end` is the place after it (what SpoolAck takes).
struct SpoolRecord {
  size_t start = 0;
  size_t length = 0;
  SpoolPos end;
};

// The largest message a record holds.
constexpr size_t SPOOL_MESSAGE_MAX = 64 * 1024;
// The bytes a record needs besides its message.
constexpr size_t SPOOL_RECORD_OVERHEAD = 8;

// Opens (creating it, mode 0700, when missing) the spool folder `dir` with a
// limit of `limitBytes`. nullptr, with `why` set, when the folder cannot be
// made or used, or another process holds it.
Spool* SpoolOpen(const std::string& dir, uint64_t limitBytes, std::string* why);

// Saves the acknowledged position and frees the spool; nullptr does nothing.
void SpoolClose(Spool* spool);

// A new limit; takes effect at the next append.
void SpoolSetLimit(Spool* spool, uint64_t limitBytes);

// The bytes of one batch: SpoolFrame appends one message (cut to
// SPOOL_MESSAGE_MAX) as a record to `batch`.
void SpoolFrame(std::string_view message, std::string* batch);

// Writer: appends `batch` (`count` records framed by SpoolFrame) with one
// write. Older segments are removed first when the limit needs it; `*dropped`
// gets the number of unsent records removed so (0 when none). False when the
// write failed (errno in `*error`): the file is cut back to what it held, and
// the batch's records count as dropped and are added to `*dropped` as well.
bool SpoolAppend(Spool* spool, const std::string& batch, uint64_t count, uint64_t* dropped, int* error);

// Writer: puts what was appended on the disk (fdatasync of the segment in
// use). The lock is not held while it waits.
void SpoolSync(Spool* spool);

// Sender: where to start after a (re)connect, the place after the last
// acknowledged record.
SpoolPos SpoolAckedPos(Spool* spool);

// Sender: whole records from `*pos` on, up to about `maxBytes` of messages
// (at least one record when there is one), into `buffer` (replaced) and
// `records` (replaced); `*pos` moves past them. A place in a segment that was
// dropped meanwhile moves to the oldest record still held. The number of
// records read; 0 when none is there yet.
size_t SpoolRead(Spool* spool, SpoolPos* pos, size_t maxBytes, std::string* buffer,
                 std::vector<SpoolRecord>* records);

// Sender: the relay acknowledged every record before `upTo`. Segments whose
// records are all acknowledged are removed. A place behind the last one
// acknowledged (or in a dropped segment) changes nothing.
void SpoolAck(Spool* spool, const SpoolPos& upTo);

// Sender: writes the acknowledged position to "acked" (a new file renamed
// over the old one). False when it could not be written.
bool SpoolSaveAck(Spool* spool);

struct SpoolCounts {
  uint64_t queued = 0;    // records not yet acknowledged
  uint64_t dropped = 0;   // records removed unsent since the spool was opened
  uint64_t bytes = 0;     // bytes of the segments held
  uint64_t appended = 0;  // records appended since the spool was opened
};
SpoolCounts SpoolCountsNow(Spool* spool);

#endif  // VRN_CORE_FORWARD_SPOOL_H
