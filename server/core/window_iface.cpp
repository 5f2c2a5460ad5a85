#include "window_iface.h"

#include <atomic>
#include <cstdio>

namespace {

void DropLine(void*, std::string) {}
void DropRefresh(void*) {}
void DropSessionEnded(void*, std::string, unsigned long) {}
void DropOverflow(void*, unsigned) {}
void DropQuit(void*) {}

// Without a window, a box is its title and text on standard error and takes
// its first answer, or No / Cancel when that answer would destroy something.
int StderrMessageBox(void*, const char* text, const char* title, unsigned style) {
  std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: return (style & MB_DESTRUCTIVE) ? MBID_CANCEL : MBID_OK;
    case MB_YESNO: return (style & MB_DESTRUCTIVE) ? MBID_NO : MBID_YES;
    case MB_ENTER: return MBID_ENTER;
    default: return MBID_OK;
  }
}

const WindowInterface kDefault = {nullptr,     DropLine,    DropRefresh, DropRefresh,
                                  DropSessionEnded, DropOverflow, DropRefresh, DropRefresh,
                                  DropQuit,    StderrMessageBox};

std::atomic<const WindowInterface*> current{&kDefault};

}  // namespace

void SetWindowInterface(const WindowInterface* iface) {
  current.store(iface ? iface : &kDefault, std::memory_order_release);
}

const WindowInterface& Window() { return *current.load(std::memory_order_acquire); }
