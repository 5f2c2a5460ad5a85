#include "region.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clocks.h"
#include "futex.h"
#include "pid_watch.h"

namespace {

constexpr size_t LARGEST_REGION =
    VRN_REGION_DATA_OFFSET + static_cast<size_t>(VRN_REGION_MAX_LANES) * VRN_REGION_MAX_LANE_BYTES;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool GeometryFits(uint32_t laneCount, uint32_t laneBytes) {
  return laneCount >= 1 && laneCount <= VRN_REGION_MAX_LANES && PowerOfTwo(laneBytes) &&
         laneBytes >= VRN_REGION_MIN_LANE_BYTES && laneBytes <= VRN_REGION_MAX_LANE_BYTES;
}

size_t TotalBytes(uint32_t laneCount, uint32_t laneBytes) {
  return VRN_REGION_DATA_OFFSET + static_cast<size_t>(laneCount) * laneBytes;
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The kernel names an eventfd's file "anon_inode:[eventfd]".
bool IsEventFd(int fd) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  char target[64] = {};
  const ssize_t n = readlink(path, target, sizeof target - 1);
  return n > 0 && strcmp(target, "anon_inode:[eventfd]") == 0;
}

uint32_t CheckLanes(const Region& r) {
  const VrnRegionHeader* h = RegionHeaderOf(r);
  if (LoadRelaxed(&h->lanesUsed) > r.laneCount) return VRN_REFUSED_INDICES;
  for (uint32_t i = 0; i < r.laneCount; ++i) {
    const VrnLane* lane = RegionLane(r, i);
    const uint64_t published = LoadAcquire(&lane->published) & ~uint64_t{7};
    const uint64_t consumed = LoadAcquire(&lane->consumed);
    if ((consumed & 7) != 0 || consumed > published || published - consumed > r.laneBytes) {
      return VRN_REFUSED_INDICES;
    }
  }
  return VRN_REFUSED_NONE;
}

// Reads each field once: the client may change its header while it is
// looked at, so what is checked is what is kept.
uint32_t CheckHeader(Region* r, pid_t pid) {
  const VrnRegionHeader* h = RegionHeaderOf(*r);
  const uint32_t magic = LoadRelaxed(&h->magic);
  const uint32_t version = LoadRelaxed(&h->version);
  const uint32_t laneCount = LoadRelaxed(&h->laneCount);
  const uint32_t laneBytes = LoadRelaxed(&h->laneBytes);
  const uint64_t totalBytes = LoadRelaxed(&h->totalBytes);
  const uint32_t dataOffset = LoadRelaxed(&h->dataOffset);
  const uint32_t ownerPid = LoadRelaxed(&h->ownerPid);
  if (magic != VRN_REGION_MAGIC) return VRN_REFUSED_MAGIC;
  if (version != VRN_REGION_VERSION) return VRN_REFUSED_VERSION;
  if (!GeometryFits(laneCount, laneBytes) || dataOffset != VRN_REGION_DATA_OFFSET) {
    return VRN_REFUSED_GEOMETRY;
  }
  if (totalBytes != r->size || TotalBytes(laneCount, laneBytes) != r->size) return VRN_REFUSED_SIZE;
  if (ownerPid != static_cast<uint32_t>(pid)) return VRN_REFUSED_OWNER;
  r->laneCount = laneCount;
  r->laneBytes = laneBytes;
  return VRN_REFUSED_NONE;
}

}  // namespace

bool RegionCreate(uint32_t laneCount, uint32_t laneBytes, Region* out) {
  *out = Region();
  if (!GeometryFits(laneCount, laneBytes)) {
    errno = EINVAL;
    return false;
  }
  const size_t size = TotalBytes(laneCount, laneBytes);
  Region r;
  r.memFd = memfd_create("vrn-region", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (r.memFd < 0) return false;
  // Sealed before anyone else sees it: the server maps it for as long as the
  // client lives, so it must never shrink under that mapping.
  if (ftruncate(r.memFd, static_cast<off_t>(size)) != 0 ||
      fcntl(r.memFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    const int e = errno;
    RegionRelease(&r);
    errno = e;
    return false;
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, r.memFd, 0);
  if (base == MAP_FAILED) {
    const int e = errno;
    RegionRelease(&r);
    errno = e;
    return false;
  }
  r.base = static_cast<unsigned char*>(base);
  r.size = size;
  // A forked child has its own region; it must never write into this one.
  if (madvise(r.base, size, MADV_DONTFORK) != 0) {
    const int e = errno;
    RegionRelease(&r);
    errno = e;
    return false;
  }
  r.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (r.eventFd < 0) {
    const int e = errno;
    RegionRelease(&r);
    errno = e;
    return false;
  }
  // The memfd starts zeroed: every lane is empty and free.
  VrnRegionHeader* h = RegionHeaderOf(r);
  h->magic = VRN_REGION_MAGIC;
  h->version = VRN_REGION_VERSION;
  h->laneCount = laneCount;
  h->laneBytes = laneBytes;
  h->totalBytes = size;
  h->dataOffset = VRN_REGION_DATA_OFFSET;
  h->ownerPid = static_cast<uint32_t>(getpid());
  r.laneCount = laneCount;
  r.laneBytes = laneBytes;
  *out = r;
  return true;
}

void RegionRelease(Region* r) {
  if (r->base != nullptr) munmap(r->base, r->size);
  r->base = nullptr;
  r->size = 0;
  CloseFd(&r->memFd);
  CloseFd(&r->eventFd);
}

uint32_t RegionReceive(int memFd, int eventFd, pid_t pid, uid_t uid, Region* out) {
  *out = Region();
  Region r;
  r.memFd = memFd;
  r.eventFd = eventFd;
  struct stat st;
  uint32_t refusal = VRN_REFUSED_NONE;
  // F_GET_SEALS works on memfds (and shared memory) only.
  const int seals = memFd >= 0 ? fcntl(memFd, F_GET_SEALS) : -1;
  if (memFd < 0 || eventFd < 0 || fstat(memFd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != uid || seals < 0 || !IsEventFd(eventFd)) {
    refusal = VRN_REFUSED_DESCRIPTORS;
  } else if (static_cast<size_t>(st.st_size) < VRN_REGION_DATA_OFFSET ||
             static_cast<size_t>(st.st_size) > LARGEST_REGION) {
    refusal = VRN_REFUSED_SIZE;
  } else {
    r.size = static_cast<size_t>(st.st_size);
    void* base = mmap(nullptr, r.size, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, 0);
    if (base == MAP_FAILED) {
      refusal = VRN_REFUSED_DESCRIPTORS;
      r.size = 0;
    } else {
      r.base = static_cast<unsigned char*>(base);
      if ((seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) {
        refusal = VRN_REFUSED_SEALS;
      } else {
        refusal = CheckHeader(&r, pid);
      }
      if (refusal == VRN_REFUSED_NONE) refusal = CheckLanes(r);
      // Last: it reads the process's descriptors, the costliest check.
      if (refusal == VRN_REFUSED_NONE && !ProcessHoldsFile(pid, memFd)) refusal = VRN_REFUSED_OWNER;
    }
  }
  if (refusal != VRN_REFUSED_NONE) {
    if (r.base != nullptr) RegionAnswer(r, VRN_ANSWER_REFUSED, refusal, getpid());
    RegionRelease(&r);
    return refusal;
  }
  *out = r;
  return VRN_REFUSED_NONE;
}

bool RegionAnswer(const Region& r, uint32_t answer, uint32_t refusal, pid_t serverPid) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  // Written before the answer, which the client reads with acquire order.
  StoreRelaxed(&h->refusal, refusal);
  StoreRelaxed(&h->serverPid, static_cast<uint32_t>(serverPid));
  StoreRelaxed(&h->closed, 0);
  const bool answered = CompareExchange(&h->answer, VRN_ANSWER_PENDING, answer);
  FutexWake(&h->answer, INT32_MAX);
  return answered;
}

const char* RegionRefusalText(uint32_t refusal) {
  switch (refusal) {
    case VRN_REFUSED_NONE: return "accepted";
    case VRN_REFUSED_DESCRIPTORS: return "the descriptors are not a memfd and an eventfd of this user";
    case VRN_REFUSED_SEALS: return "the memfd is not sealed against growing and shrinking";
    case VRN_REFUSED_SIZE: return "the memfd's size is not the one its header names";
    case VRN_REFUSED_MAGIC: return "the header is not a region's (wrong magic number)";
    case VRN_REFUSED_VERSION: return "the header's version is not this server's";
    case VRN_REFUSED_GEOMETRY: return "the header's lane count or lane size is out of range";
    case VRN_REFUSED_INDICES: return "a lane's positions in the header are impossible";
    case VRN_REFUSED_OWNER: return "the sending process does not hold the region (forged process id?)";
    case VRN_REFUSED_LIMIT: return "the server holds as many regions as it takes";
    default: return "unknown reason";
  }
}

void RegionPrepareOffer(const Region& r) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  StoreRelaxed(&h->refusal, VRN_REFUSED_NONE);
  StoreRelaxed(&h->closed, 0);
  StoreRelease(&h->answer, VRN_ANSWER_PENDING);
}

uint32_t RegionAwaitAnswer(const Region& r, int timeoutMs) {
  VrnRegionHeader* h = RegionHeaderOf(r);
  const int64_t endNs = MonotonicNs() + static_cast<int64_t>(timeoutMs) * 1000000;
  for (;;) {
    const uint32_t answer = LoadAcquire(&h->answer);
    if (answer != VRN_ANSWER_PENDING) return answer;
    const int64_t nowNs = MonotonicNs();
    if (nowNs >= endNs) break;
    FutexWait(&h->answer, VRN_ANSWER_PENDING, endNs - nowNs);
  }
  if (CompareExchange(&h->answer, VRN_ANSWER_PENDING, VRN_ANSWER_WITHDRAWN)) {
    return VRN_ANSWER_WITHDRAWN;
  }
  return LoadAcquire(&h->answer);
}

void RegionWakeServer(const Region& r) {
  const uint64_t one = 1;
  // EAGAIN: the count is at its limit, the server is being woken anyway.
  ssize_t ignored = write(r.eventFd, &one, sizeof one);
  (void)ignored;
}

void RegionDrainWakeups(const Region& r) {
  uint64_t count = 0;
  ssize_t ignored = read(r.eventFd, &count, sizeof count);
  (void)ignored;
}
