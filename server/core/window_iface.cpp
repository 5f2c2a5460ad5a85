#include "window_iface.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void DropRefresh(void*) {}
void DropSessionEnded(void*, std::string, unsigned long) {}
void DropOverflow(void*, unsigned) {}
void DropQuit(void*) {}

// Without a window, a box is its title and text on standard error and takes
// its first answer, or No / Cancel when that answer would destroy something.
int StderrMessageBox(void*, const char* text, const char* title, unsigned style) {
  std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  // The mask strips icon and flags: MB_OKCANCEL | MB_DESTRUCTIVE is 0x10001, which selects the
  // MB_OKCANCEL case and answers MBID_CANCEL.
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: return (style & MB_DESTRUCTIVE) ? MBID_CANCEL : MBID_OK;
    case MB_YESNO: return (style & MB_DESTRUCTIVE) ? MBID_NO : MBID_YES;
    case MB_ENTER: return MBID_ENTER;
    default: return MBID_OK;
  }
}

const WindowInterface kDefault = {nullptr,      DropRefresh,      DropRefresh,
                                  DropSessionEnded, DropOverflow, DropRefresh,
                                  DropRefresh,  DropQuit,         StderrMessageBox};

// The release store pairs with the acquire load in InForce, so a thread that sees a new pointer
// also sees the table filled in before it was installed.
std::atomic<const WindowInterface*> current{&kDefault};

const WindowInterface& InForce() { return *current.load(std::memory_order_acquire); }

// The posts of a hold, kept in order on the holding thread; POST_LINES is a
// place of `value` lines.
enum PostKind : unsigned char {
  POST_LINES, POST_REFRESH_THREADS, POST_REFRESH_SESSIONS, POST_SESSION_ENDED, POST_OVERFLOW,
  POST_GLOBAL_TRACE, POST_DROP_COUNTS, POST_QUIT
};
// `value` carries the result code of an ended session or the string id of an overflow notice, and
// is 0 otherwise.
struct HeldPost {
  PostKind kind;
  std::string text;
  unsigned long value;
};
thread_local bool holding = false;
thread_local std::vector<HeldPost> held;

void Keep(PostKind kind, std::string text = std::string(), unsigned long value = 0) {
  held.push_back(HeldPost{kind, std::move(text), value});
}
void KeepRefreshThreads(void*) { Keep(POST_REFRESH_THREADS); }
void KeepRefreshSessions(void*) { Keep(POST_REFRESH_SESSIONS); }
void KeepSessionEnded(void*, std::string text, unsigned long code) {
  Keep(POST_SESSION_ENDED, std::move(text), code);
}
void KeepOverflow(void*, unsigned id) { Keep(POST_OVERFLOW, std::string(), id); }
void KeepGlobalTrace(void*) { Keep(POST_GLOBAL_TRACE); }
void KeepDropCounts(void*) { Keep(POST_DROP_COUNTS); }
void KeepQuit(void*) { Keep(POST_QUIT); }
int PassMessageBox(void*, const char* text, const char* title, unsigned style) {
  const WindowInterface& w = InForce();
  return w.messageBox(w.context, text, title, style);
}

const WindowInterface kHolding = {nullptr,          KeepRefreshThreads, KeepRefreshSessions,
                                  KeepSessionEnded, KeepOverflow,       KeepGlobalTrace,
                                  KeepDropCounts,   KeepQuit,           PassMessageBox};

void Send(const WindowInterface& w, HeldPost& p) {
  switch (p.kind) {
    case POST_LINES: break;
    case POST_REFRESH_THREADS: w.postRefreshThreads(w.context); break;
    case POST_REFRESH_SESSIONS: w.postRefreshSessions(w.context); break;
    case POST_SESSION_ENDED: w.postSessionEnded(w.context, std::move(p.text), p.value); break;
    case POST_OVERFLOW: w.postOverflowNotice(w.context, static_cast<unsigned>(p.value)); break;
    case POST_GLOBAL_TRACE: w.postGlobalTraceChanged(w.context); break;
    case POST_DROP_COUNTS: w.postDropCounts(w.context); break;
    case POST_QUIT: w.postQuit(w.context); break;
  }
}

}  // namespace

// A reference obtained from Window() earlier still points to the former table after this.
void SetWindowInterface(const WindowInterface* iface) {
  current.store(iface ? iface : &kDefault, std::memory_order_release);
}

const WindowInterface& Window() { return holding ? kHolding : InForce(); }

void HoldWindowPosts() { holding = true; }

void HoldLinePlace(size_t count) {
  if (!held.empty() && held.back().kind == POST_LINES) {
    held.back().value += count;
  } else {
    Keep(POST_LINES, std::string(), count);
  }
}

void ReleaseWindowPosts(void (*lines)(void* context, size_t count), void* context) {
  holding = false;
  const WindowInterface& w = InForce();
  for (HeldPost& p : held) {
    if (p.kind == POST_LINES) {
      if (lines) lines(context, p.value);
    } else {
      Send(w, p);
    }
  }
  held.clear();
}
