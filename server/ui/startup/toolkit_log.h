// The window toolkit's messages (Qt's warnings about fonts, platforms and
// the like) of a server whose standard error is its start log go to a log of
// their own beside it (VRN_TOOLKIT_LOG_NAME), so that the start log keeps
// the server's own lines: `vrnctl status` shows it after a failed start,
// and a clean start leaves nothing there that reads as a failure. A fatal
// message still reaches the start log too, since it ends the server.
#ifndef VRN_UI_TOOLKIT_LOG_H
#define VRN_UI_TOOLKIT_LOG_H

// Installs the message handler when standard error is a regular file (the
// start log); with a terminal or a pipe, the toolkit's messages stay there.
// Call once, before the application is created.
void RouteToolkitMessages();

#endif  // VRN_UI_TOOLKIT_LOG_H
