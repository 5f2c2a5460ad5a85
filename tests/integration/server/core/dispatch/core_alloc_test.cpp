// The dispatcher's line path costs no heap per line: trace lines of two
// senders that take turns (a source-change mark before nearly every line),
// each written to its sender's file and to the global file and kept in the
// history, as regions' records and as datagrams, in batches as the
// dispatcher runs them. After a warm-up the number of allocations on the
// dispatching thread must not grow with the number of lines.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core_support.h"
#include "dispatch_request.h"
#include "global_trace.h"
#include "line_history.h"
#include "scratch_dir.h"
#include "vrn_protocol.h"

// Every allocation of this test binary is seen here; those of the thread
// that counts are counted. ThreadSanitizer's runtime defines operator new
// itself: there its allocator's hook counts (every malloc, which is stricter).
#if defined(__SANITIZE_THREAD__)
#define VRN_COUNT_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VRN_COUNT_BY_HOOK 1
#endif
#endif

namespace {
thread_local bool counting = false;
thread_local size_t allocations = 0;
}  // namespace

#ifdef VRN_COUNT_BY_HOOK
#include <sanitizer/allocator_interface.h>

namespace {
void Allocated(const volatile void*, size_t) {
  if (counting) ++allocations;
}
void Freed(const volatile void*) {}
const int hooked = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
}  // namespace
#else
namespace {
void* Allocate(size_t size) {
  if (counting) ++allocations;
  void* p = malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
#endif

namespace {

constexpr uint32_t PID = 10;
constexpr size_t BATCH = 256;

struct Fixture {
  TestOutput own;
  LineHistory history;
  DispatchState state{own.out};
  // The requests as a region's slots or a datagram's buffers hold them,
  // made before anything is counted.
  std::vector<TraceRequest> requests;

  explicit Fixture(const std::string& dir) {
    LoadTestResources();
    ServerSettings s = CoreSettings();
    s.traceMarkChange = 1;
    s.traceDump = 1;
    s.header[0] = s.footer[0] = '\0';
    SetText(s.timeFormat, "hh:mm:ss.ffffff");
    SetText(s.traceName, dir + "global.trc");
    ReplaceSettings(s);
    AddLineConsumer(own.out, HistoryConsumer(history));
    SetHistoryLines(history, LINE_HISTORY_MIN_LINES);
    Send(RQ_REGISTER, 11, "Sender A");
    Send(RQ_REGISTER, 12, "A sender with a name longer than a short string");
    Send(RQ_OPEN_TRACE, 11, dir + "a.trc");
    Send(RQ_OPEN_TRACE, 12, dir + "b.trc");
    SetGlobalTrace(own.out, true);
    for (size_t i = 0; i < BATCH; ++i) {
      TraceRequest r;
      memset(&r, 0, sizeof r);
      r.tid = i % 2 == 0 ? 11 : 12;
      r.stamp = VrnDateTime{13, 5, 9, 7, 17, 3, 1995, -1, 5, 0};
      snprintf(r.text, sizeof r.text, "line %zu of a flood, long enough to leave any short string",
               i);
      requests.push_back(r);
    }
  }
  ~Fixture() { RemoveLineConsumer(own.out, HistoryConsumer(history)); }

  void Send(uint32_t code, uint32_t tid, const std::string& text) {
    TraceRequest r;
    memset(&r, 0, sizeof r);
    r.tid = tid;
    strncpy(r.text, text.c_str(), VRN_TEXT_MAX);
    DispatchElement(state, code, PID, reinterpret_cast<unsigned char*>(&r), sizeof r, false, 1);
  }

  // `batches` batches of BATCH lines, every other one as datagrams; the
  // allocations they made on this thread.
  size_t Run(size_t batches) {
    allocations = 0;
    counting = true;
    for (size_t b = 0; b < batches; ++b) {
      BeginDispatchBatch(state);
      for (TraceRequest& r : requests) {
        if (b % 2 == 0) {
          const ClientRequest in{RQ_TRACE, PID, r.tid, r.stamp, r.text,
                                 static_cast<uint32_t>(strlen(r.text)), 1, LINE_FINE_TIME, false};
          DispatchClientRequest(state, in);
        } else {
          DispatchElement(state, RQ_TRACE, PID, reinterpret_cast<unsigned char*>(&r), sizeof r,
                          false, 1);
        }
      }
      EndDispatchBatch(state);
    }
    counting = false;
    return allocations;
  }
};

TEST(LinePath, AllocatesNothingPerLineOnceWarm) {
  const std::string dir = ScratchDir("core_alloc");
  ASSERT_FALSE(dir.empty());
  Fixture f(dir);
  // Warm: the batch buffers, the records' buffer and the history have grown
  // to what a batch needs, and the history is full, so that it lets lines go.
  // The first batches grow them: the count sees allocations at all.
  EXPECT_GT(f.Run(8), 0u);
  const size_t few = f.Run(4);
  const size_t many = f.Run(40);
  EXPECT_EQ(many, few) << "allocations grow with the lines: " << few << " in " << 4 * BATCH
                       << " lines, " << many << " in " << 40 * BATCH;
  EXPECT_EQ(many, 0u);
  // The lines did go: every line and its mark to the global file.
  EXPECT_EQ(ReadLines(dir + "a.trc").size() + ReadLines(dir + "b.trc").size(), 52 * BATCH);
  EXPECT_EQ(ReadLines(dir + "global.trc").size(), 2 * 52 * BATCH);
}

}  // namespace
