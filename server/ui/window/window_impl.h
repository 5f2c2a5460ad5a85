// The window interface of the server core, carried out by the main window:
// every post becomes a Qt event posted to the main window (or, for trace
// lines, a pending line of the view), and only the window thread touches
// widgets; no post waits for the window. A message box asked for on another
// thread (the dispatcher's fatal-error box at its end) runs on the window
// thread while the caller waits; once shutdown has begun, waiting callers are
// released with the answer a box takes without a display, so that the window
// thread can join them.
#ifndef VRN_UI_WINDOW_IMPL_H
#define VRN_UI_WINDOW_IMPL_H

class MainWindow;

// Installs the interface for `window` (window thread).
void InstallWindowInterface(MainWindow* window);
// Before the main window goes away: releases waiting message boxes and puts
// the core's default interface back (window thread).
void UninstallWindowInterface();

// Any thread: ends the message loop with `code`.
void RequestExit(int code);

// Tests, on the window thread: waits, without running the window's events,
// until `count` callers on other threads wait for work on the window thread
// (a message box asked for there); false when `timeoutMs` passed first.
bool WaitForWindowCallers(int count, int timeoutMs);

#endif  // VRN_UI_WINDOW_IMPL_H
