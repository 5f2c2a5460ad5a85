// Whether the server runs without a display: no DISPLAY and no WAYLAND_DISPLAY,
// or Qt's offscreen platform. Then nothing may wait for a click: message boxes
// go to standard error and take their default answer, and the file dialogs and
// the printer choice count as cancelled, unless a test supplies the answer.
#ifndef VRN_UI_HEADLESS_H
#define VRN_UI_HEADLESS_H

bool IsHeadless();

#endif  // VRN_UI_HEADLESS_H
