// The main window's geometry in the form of the "WIN SIZE" record (y is the
// distance of the frame's lower edge from the bottom of the screen), and the
// screen metrics that decide whether a stored record is usable.
#ifndef VRN_UI_WINDOW_GEOMETRY_H
#define VRN_UI_WINDOW_GEOMETRY_H

#include "settings.h"

class QWidget;

ScreenMetrics CurrentScreenMetrics();
// LoadSettings with the metrics of the screen.
void LoadServerSettings();
// SaveSettings; the result is not shown.
void SaveCurrentSettings();

WindowPos FrameWindowPos(const QWidget* frame);
void ApplyWindowPos(QWidget* frame, const WindowPos& pos);

#endif  // VRN_UI_WINDOW_GEOMETRY_H
