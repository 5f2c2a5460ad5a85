#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "mutex.h"

namespace {

constexpr uint64_t SEGMENT_MIN = 64 * 1024;
constexpr uint64_t SEGMENT_MAX = 16 * 1024 * 1024;
const char ACKED_NAME[] = "acked";
const char LOCK_NAME[] = "lock";
const char SEGMENT_SUFFIX[] = ".seg";

struct Segment {
  uint64_t id = 0;
  int fd = -1;
  uint64_t bytes = 0;  // whole records only
  uint64_t first = 0;  // ordinal of its first record
  uint64_t count = 0;  // its records
};

uint32_t Crc32(const char* data, size_t size) {
  static const struct Table {
    uint32_t entry[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entry[i] = c;
      }
    }
  } table;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i)
    crc = table.entry[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutWord(uint32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

uint32_t GetWord(const char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

// The length of the record at `data` (of `available` bytes) when it is whole
// and sound, else 0.
size_t RecordLength(const char* data, size_t available) {
  if (available < SPOOL_RECORD_OVERHEAD) return 0;
  const uint32_t length = GetWord(data);
  if (length == 0 || length > SPOOL_MESSAGE_MAX || length > available - SPOOL_RECORD_OVERHEAD) return 0;
  if (Crc32(data + SPOOL_RECORD_OVERHEAD, length) != GetWord(data + 4)) return 0;
  return SPOOL_RECORD_OVERHEAD + length;
}

uint64_t SegmentBytes(uint64_t limit) { return std::min(SEGMENT_MAX, std::max(SEGMENT_MIN, limit / 16)); }

bool WriteAllAt(int fd, const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

struct Spool {
  std::string dir;
  int lockFd = -1;
  Mutex lock;
  uint64_t limit GUARDED_BY(lock) = 0;
  std::deque<Segment> segments GUARDED_BY(lock);  // ascending ids
  bool writing GUARDED_BY(lock) = false;          // segments.back() takes the appends
  uint64_t nextSegment GUARDED_BY(lock) = 1;
  uint64_t nextOrdinal GUARDED_BY(lock) = 0;
  SpoolPos acked GUARDED_BY(lock);
  bool ackedSaved GUARDED_BY(lock) = true;
  uint64_t dropped GUARDED_BY(lock) = 0;
  uint64_t appended GUARDED_BY(lock) = 0;
  uint64_t bytes GUARDED_BY(lock) = 0;

  std::string SegmentPath(uint64_t id) const {
    char name[32];
    snprintf(name, sizeof name, "%016llx%s", static_cast<unsigned long long>(id), SEGMENT_SUFFIX);
    return dir + "/" + name;
  }

  void Remove(const Segment& s) EXCLUSIVE_LOCKS_REQUIRED(lock) {
    close(s.fd);
    unlink(SegmentPath(s.id).c_str());
    bytes -= s.bytes;
  }

  // The place before the oldest record held (or where the next one will go).
  SpoolPos Oldest() const EXCLUSIVE_LOCKS_REQUIRED(lock) {
    if (segments.empty()) return {nextSegment, 0, nextOrdinal};
    return {segments.front().id, 0, segments.front().first};
  }

  // Removes the oldest segment; its unsent records count as dropped.
  uint64_t DropOldest() EXCLUSIVE_LOCKS_REQUIRED(lock) {
    const Segment s = segments.front();
    segments.pop_front();
    if (segments.empty()) writing = false;
    const uint64_t end = s.first + s.count;
    const uint64_t unsent = end > acked.ordinal ? end - std::max(s.first, acked.ordinal) : 0;
    Remove(s);
    if (acked.ordinal < end) {
      acked = Oldest();
      ackedSaved = false;
    }
    dropped += unsent;
    return unsent;
  }

  // Scans segment `s` from its start: keeps the whole sound records, cuts the
  // file after them, and finds the record boundary `ackedOffset` (when it is
  // one) for the acknowledged place.
  void Recover(Segment* s, uint64_t ackedOffset, bool* ackedFound, uint64_t* ackedCount) {
    struct stat st;
    if (fstat(s->fd, &st) != 0) return;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    std::string chunk;
    uint64_t offset = 0;
    while (offset < size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size - offset, 1024 * 1024));
      chunk.resize(want);
      if (!ReadAllAt(s->fd, &chunk[0], want, offset)) break;
      size_t used = 0;
      while (size_t n = RecordLength(chunk.data() + used, want - used)) {
        used += n;
        ++s->count;
        if (offset + used == ackedOffset) {
          *ackedFound = true;
          *ackedCount = s->count;
        }
      }
      if (used == 0) break;  // a broken record, or one cut short: the end
      offset += used;
    }
    if (offset < size && ftruncate(s->fd, static_cast<off_t>(offset)) != 0) {
      // The broken part stays in the file but is never read: bytes ends before it.
    }
    s->bytes = offset;
  }
};

namespace {

bool ParseSegmentName(const char* name, uint64_t* id) {
  const size_t length = strlen(name);
  if (length != 16 + strlen(SEGMENT_SUFFIX) || strcmp(name + 16, SEGMENT_SUFFIX) != 0) return false;
  uint64_t value = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  *id = value;
  return value != 0;
}

// "SEGMENT OFFSET\n" in decimal; false when missing or unreadable.
bool ReadAcked(const std::string& path, uint64_t* segment, uint64_t* offset) {
  FILE* f = fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  unsigned long long s = 0, o = 0;
  const bool ok = fscanf(f, "%llu %llu", &s, &o) == 2;
  fclose(f);
  *segment = s;
  *offset = o;
  return ok;
}

}  // namespace

Spool* SpoolOpen(const std::string& dir, uint64_t limitBytes, std::string* why) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "the spool folder " + dir + " cannot be made: " + strerror(errno);
    return nullptr;
  }
  const std::string lockPath = dir + "/" + LOCK_NAME;
  const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    *why = "the spool folder " + dir + " cannot be used: " + strerror(errno);
    return nullptr;
  }
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    *why = "the spool folder " + dir + " is in use by another server";
    close(lockFd);
    return nullptr;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *why = "the spool folder " + dir + " cannot be read: " + strerror(errno);
    close(lockFd);
    return nullptr;
  }
  std::vector<uint64_t> ids;
  while (const dirent* e = readdir(d)) {
    uint64_t id = 0;
    if (ParseSegmentName(e->d_name, &id)) ids.push_back(id);
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());

  Spool* s = new Spool;
  s->dir = dir;
  s->lockFd = lockFd;
  MutexLock hold(&s->lock);
  s->limit = limitBytes;
  uint64_t ackedSegment = 0, ackedOffset = 0;
  const bool haveAcked = ReadAcked(dir + "/" + ACKED_NAME, &ackedSegment, &ackedOffset);
  bool ackedPlaced = false;
  for (uint64_t id : ids) {
    s->nextSegment = std::max(s->nextSegment, id + 1);
    if (haveAcked && id < ackedSegment) {  // acknowledged whole
      unlink(s->SegmentPath(id).c_str());
      continue;
    }
    Segment seg;
    seg.id = id;
    seg.fd = open(s->SegmentPath(id).c_str(), O_RDWR | O_CLOEXEC);
    if (seg.fd < 0) continue;
    seg.first = s->nextOrdinal;
    bool found = false;
    uint64_t countBefore = 0;
    s->Recover(&seg, haveAcked && id == ackedSegment ? ackedOffset : UINT64_MAX, &found, &countBefore);
    if (seg.count == 0) {
      close(seg.fd);
      unlink(s->SegmentPath(id).c_str());
      continue;
    }
    if (!ackedPlaced) {
      // The acknowledged place: at its record in this segment, or, when the
      // file named none of ours, before the oldest record (sent again).
      s->acked = found ? SpoolPos{id, ackedOffset, seg.first + countBefore} : SpoolPos{id, 0, seg.first};
      ackedPlaced = true;
    }
    s->nextOrdinal += seg.count;
    s->bytes += seg.bytes;
    s->segments.push_back(seg);
  }
  if (haveAcked) s->nextSegment = std::max(s->nextSegment, ackedSegment + 1);
  if (!ackedPlaced) s->acked = s->Oldest();
  // A lower limit than the last run's: the oldest go now.
  while (!s->segments.empty() && s->bytes > s->limit) s->DropOldest();
  s->ackedSaved = false;
  return s;
}

void SpoolClose(Spool* spool) {
  if (spool == nullptr) return;
  SpoolSaveAck(spool);
  {
    MutexLock hold(&spool->lock);
    for (const Segment& seg : spool->segments) close(seg.fd);
    spool->segments.clear();
  }
  close(spool->lockFd);
  delete spool;
}

void SpoolSetLimit(Spool* spool, uint64_t limitBytes) {
  MutexLock hold(&spool->lock);
  spool->limit = limitBytes;
}

void SpoolFrame(std::string_view message, std::string* batch) {
  const size_t length = std::min(message.size(), SPOOL_MESSAGE_MAX);
  if (length == 0) return;
  char header[SPOOL_RECORD_OVERHEAD];
  PutWord(static_cast<uint32_t>(length), header);
  PutWord(Crc32(message.data(), length), header + 4);
  batch->append(header, sizeof header);
  batch->append(message.data(), length);
}

bool SpoolAppend(Spool* spool, const std::string& batch, uint64_t count, uint64_t* dropped, int* error) {
  *dropped = 0;
  if (batch.empty()) return true;
  MutexLock hold(&spool->lock);
  while (!spool->segments.empty() && spool->bytes + batch.size() > spool->limit)
    *dropped += spool->DropOldest();
  if (!spool->writing || spool->segments.back().bytes >= SegmentBytes(spool->limit)) {
    Segment seg;
    seg.id = spool->nextSegment++;
    seg.first = spool->nextOrdinal;
    seg.fd = open(spool->SegmentPath(seg.id).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (seg.fd < 0) {
      *error = errno;
      *dropped += count;
      spool->dropped += count;
      return false;
    }
    spool->segments.push_back(seg);
    spool->writing = true;
  }
  Segment& seg = spool->segments.back();
  if (!WriteAllAt(seg.fd, batch.data(), batch.size(), seg.bytes)) {
    *error = errno;
    if (ftruncate(seg.fd, static_cast<off_t>(seg.bytes)) != 0) {
      // What was written past bytes is never read; the next write covers it.
    }
    *dropped += count;
    spool->dropped += count;
    return false;
  }
  seg.bytes += batch.size();
  seg.count += count;
  spool->nextOrdinal += count;
  spool->bytes += batch.size();
  spool->appended += count;
  return true;
}

void SpoolSync(Spool* spool) {
  int fd = -1;
  {
    MutexLock hold(&spool->lock);
    // A duplicate, so that the sender may remove the segment meanwhile.
    if (spool->writing) fd = fcntl(spool->segments.back().fd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return;
  fdatasync(fd);
  close(fd);
}

SpoolPos SpoolAckedPos(Spool* spool) {
  MutexLock hold(&spool->lock);
  return spool->acked;
}

size_t SpoolRead(Spool* spool, SpoolPos* pos, size_t maxBytes, std::string* buffer,
                 std::vector<SpoolRecord>* records) {
  buffer->clear();
  records->clear();
  MutexLock hold(&spool->lock);
  auto& segments = spool->segments;
  auto seg = std::find_if(segments.begin(), segments.end(),
                          [&](const Segment& s) { return s.id >= pos->segment; });
  if (seg != segments.end() && (seg->id != pos->segment || pos->ordinal < seg->first)) {
    *pos = {seg->id, 0, seg->first};
  }
  // Past the end of a segment that takes no more appends: on to the next.
  while (seg != segments.end() && pos->offset >= seg->bytes && std::next(seg) != segments.end()) {
    ++seg;
    *pos = {seg->id, 0, seg->first};
  }
  if (seg == segments.end() || pos->offset >= seg->bytes) return 0;
  const uint64_t available = seg->bytes - pos->offset;
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(available, std::max(maxBytes, SPOOL_MESSAGE_MAX + SPOOL_RECORD_OVERHEAD)));
  buffer->resize(want);
  if (!ReadAllAt(seg->fd, &(*buffer)[0], want, pos->offset)) {
    buffer->clear();
    return 0;
  }
  size_t used = 0;
  while (used < want && (used < maxBytes || records->empty())) {
    const size_t n = RecordLength(buffer->data() + used, want - used);
    if (n == 0) break;
    used += n;
    ++pos->ordinal;
    pos->offset += n;
    records->push_back({used - n + SPOOL_RECORD_OVERHEAD, n - SPOOL_RECORD_OVERHEAD, *pos});
  }
  if (records->empty()) {
    // Cannot happen with records we wrote; should the disk have spoiled one,
    // the rest of the segment is passed over rather than read for ever.
    *pos = {seg->id, seg->bytes, seg->first + seg->count};
  }
  return records->size();
}

void SpoolAck(Spool* spool, const SpoolPos& upTo) {
  MutexLock hold(&spool->lock);
  if (upTo.ordinal <= spool->acked.ordinal) return;
  spool->acked = upTo;
  spool->ackedSaved = false;
  auto& segments = spool->segments;
  while (!segments.empty()) {
    const Segment& front = segments.front();
    const bool whole = front.id < upTo.segment || (front.id == upTo.segment && upTo.offset >= front.bytes);
    if (!whole || (spool->writing && segments.size() == 1)) break;
    spool->Remove(front);
    segments.pop_front();
  }
}

bool SpoolSaveAck(Spool* spool) {
  SpoolPos acked;
  {
    MutexLock hold(&spool->lock);
    if (spool->ackedSaved) return true;
    acked = spool->acked;
    spool->ackedSaved = true;
  }
  const std::string path = spool->dir + "/" + ACKED_NAME;
  const std::string temp = path + ".new";
  FILE* f = fopen(temp.c_str(), "we");
  bool ok = f != nullptr;
  if (ok) {
    ok = fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(acked.segment),
                 static_cast<unsigned long long>(acked.offset)) > 0;
    ok = fclose(f) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    MutexLock hold(&spool->lock);
    spool->ackedSaved = false;
  }
  return ok;
}

SpoolCounts SpoolCountsNow(Spool* spool) {
  MutexLock hold(&spool->lock);
  SpoolCounts c;
  c.queued = spool->nextOrdinal - std::min(spool->nextOrdinal, spool->acked.ordinal);
  c.dropped = spool->dropped;
  c.bytes = spool->bytes;
  c.appended = spool->appended;
  return c;
}
