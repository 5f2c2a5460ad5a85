// Everything the server core shows apart from its lines goes through this one
// interface; the lines reach the view as records, like every other consumer's
// (trace_output.h). The main window implements it with posted events; tests
// implement it to see exactly what would be shown and in which order. Until
// the window sets its own, a default writes message boxes to standard error
// and drops the rest.
#ifndef VRN_CORE_WINDOW_IFACE_H
#define VRN_CORE_WINDOW_IFACE_H

#include <stddef.h>

#include <string>

// Message box styles (combine one button set, one icon and flags).
enum MessageBoxStyle : unsigned {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  MB_ENTER = 0x0007,
  MB_BUTTONS = 0x000F,  // mask of the button set
  MB_ICONQUESTION = 0x0010,
  MB_WARNING = 0x0020,
  MB_INFORMATION = 0x0030,
  MB_ERROR = 0x0040,
  MB_ICONS = 0x00F0,  // mask of the icon
  MB_SYSTEMMODAL = 0x1000,
  MB_MOVEABLE = 0x4000,
  // The first answer would destroy or end something (overwrite a file, kill a
  // process): without a display the box takes No / Cancel instead.
  MB_DESTRUCTIVE = 0x10000
};

// The button the user chose.
enum MessageBoxResult : int {
  MBID_OK = 1,
  MBID_CANCEL = 2,
  MBID_YES = 6,
  MBID_NO = 7,
  MBID_ENTER = 9,
  MBID_ERROR = 0xFFFF  // the box could not be shown
};

// The posts never wait for the window; a posted text belongs to the receiver.
// `messageBox` is synchronous: it returns when the box is closed and may be
// called from any thread (the window runs it on the window thread).
struct WindowInterface {
  void* context;
  // 11120 to the Processes & Threads dialog / the Manage Sessions dialog: the
  // registry changed. The window drops it when the dialog is not open.
  void (*postRefreshThreads)(void* context);
  void (*postRefreshSessions)(void* context);
  // 11121: a child session ended; `text` is "%s (PID : %d)".
  void (*postSessionEnded)(void* context, std::string text, unsigned long resultCode);
  // The overflow notice: `stringId` is 11407, 11408 or 11431.
  void (*postOverflowNotice)(void* context, unsigned stringId);
  // The global trace file was opened, switched or closed: the window shows
  // the state that GetGlobalTrace() gives when the notice arrives (title and
  // check mark). Only a notice: the change has already been made.
  void (*postGlobalTraceChanged)(void* context);
  // The server's drop counts changed: the window shows what ReadDropCounts()
  // gives when the notice arrives (drop_counts.h). At most one is in flight.
  void (*postDropCounts)(void* context);
  // WM_QUIT: end the main message loop.
  void (*postQuit)(void* context);
  // A message box owned by the main window (or the desktop before it exists).
  int (*messageBox)(void* context, const char* text, const char* title, unsigned style);
};

// Installs `iface` (which must outlive its use); nullptr restores the default.
void SetWindowInterface(const WindowInterface* iface);
// The interface in force; never null.
const WindowInterface& Window();

// The dispatcher's batches, whose lines reach the files only at the end of the
// batch (trace_output.h): between HoldWindowPosts and ReleaseWindowPosts,
// Window() on the calling thread gives an interface that keeps the posts, in
// order, and ReleaseWindowPosts hands them to the interface in force, so that
// the window sees nothing before it is in the files. messageBox goes straight
// through. Other threads are not affected. Holds do not nest.
void HoldWindowPosts();
// While holding: `count` lines of this thread's batch belong here among the
// posts (the places of consecutive lines are merged).
void HoldLinePlace(size_t count);
// Ends the hold: the posts go to the interface in force, in order, and at each
// place of lines `lines(context, count)` is called, so that the lines keep
// their order with the posts.
void ReleaseWindowPosts(void (*lines)(void* context, size_t count), void* context);

#endif  // VRN_CORE_WINDOW_IFACE_H
