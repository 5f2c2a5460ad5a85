// Which platform of the window toolkit the server asks for, decided before
// the application exists: Qt aborts the process when the platform it was
// told to use cannot start, so the server never leaves it without a way out.
// Without a display, or when the platform named in QT_QPA_PLATFORM cannot be
// used, the server runs off screen (headless.h).
#ifndef VRN_UI_PLATFORM_CHOICE_H
#define VRN_UI_PLATFORM_CHOICE_H

#include <string>

struct PlatformChoice {
  // The list to hand Qt as its -platform argument ("xcb;offscreen": the
  // first that starts); empty: Qt's own choice, QT_QPA_PLATFORM as it is.
  std::string tryList;
  // QT_QPA_PLATFORM when it names a platform that may fail, else "".
  std::string named;
  // Why `named` cannot be used, when that is known before the start (its
  // display is not there); "" when it may work.
  std::string problem;
};

// From the environment: QT_QPA_PLATFORM unset or empty: "offscreen" without
// DISPLAY and WAYLAND_DISPLAY, else the display's platform and then
// "offscreen". QT_QPA_PLATFORM naming offscreen or minimal (anywhere in its
// list): left to Qt. Any other value: its platforms and then "offscreen";
// when every one of them needs a display that is not there (xcb without
// DISPLAY, wayland without its socket), "offscreen" alone and the reason in
// `problem`.
PlatformChoice ChoosePlatform();

// The one line that says that `choice.named` is not used (`why`, else
// choice.problem, names the reason) and how to mend it; "" when nothing was
// named.
std::string PlatformFallbackLine(const PlatformChoice& choice, const std::string& why = "");

#endif  // VRN_UI_PLATFORM_CHOICE_H
