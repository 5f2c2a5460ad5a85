// Message boxes of the server. Window thread only; other threads go through
// the window interface (window_impl.h), which runs the box on the window thread.
#ifndef VRN_UI_MESSAGE_BOX_H
#define VRN_UI_MESSAGE_BOX_H

#include <functional>
#include <string>

#include "window_iface.h"  // MessageBoxStyle, MessageBoxResult

class QWidget;

// Shows a box with `text` and `title` in `style` (MB_* of window_iface.h),
// owned by `owner` (nullptr: the desktop) and returns the MBID_* chosen.
// Without a display the box is written to standard error and takes its first
// answer, or No / Cancel for MB_DESTRUCTIVE.
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                   unsigned style);

// A box whose text and title are strings of the resource module.
int ShowStringBox(QWidget* owner, unsigned textId, unsigned titleId, unsigned style);

// The answer a box takes without a display.
int HeadlessAnswer(unsigned style);

// Tests: every box goes to `hook` instead (it returns the answer); an empty
// function restores the normal behaviour.
using MessageBoxHook =
    std::function<int(const std::string& text, const std::string& title, unsigned style)>;
void SetMessageBoxHook(MessageBoxHook hook);

#endif  // VRN_UI_MESSAGE_BOX_H
