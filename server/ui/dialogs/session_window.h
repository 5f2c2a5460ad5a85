// Bringing a child session to the front. A session here is a process group
// (its id the program's process id); its windows are the top-level windows
// whose owner process (_NET_WM_PID) is in that group.
#ifndef VRN_UI_SESSION_WINDOW_H
#define VRN_UI_SESSION_WINDOW_H

#include <sys/types.h>

// Raises and activates the windows of session `sessionPid` where the window
// system allows it: on X11 through the window manager (_NET_ACTIVE_WINDOW)
// and by restacking them above their siblings. Elsewhere (Wayland, no
// display) nothing happens. The number of windows asked to come up.
int RaiseSessionWindows(pid_t sessionPid);

#endif  // VRN_UI_SESSION_WINDOW_H
