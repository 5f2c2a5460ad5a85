// Whether the server runs without a display. Then nothing may wait for a
// click: message boxes go to standard error and take their default answer,
// and the file dialogs and the printer choice count as cancelled, unless a
// test supplies the answer.
#ifndef VRN_UI_HEADLESS_H
#define VRN_UI_HEADLESS_H

// Once the application exists: whether Qt runs on its offscreen (or minimal)
// platform. Before that: no DISPLAY and no WAYLAND_DISPLAY, or
// QT_QPA_PLATFORM naming offscreen.
bool IsHeadless();

#endif  // VRN_UI_HEADLESS_H
