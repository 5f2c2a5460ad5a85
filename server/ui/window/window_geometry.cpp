#include "window_geometry.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace {

QRect ScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

ScreenMetrics CurrentScreenMetrics() {
  const QRect screen = ScreenRect();
  const QStyle* style = QApplication::style();
  ScreenMetrics m;
  m.cxScreen = screen.width();
  m.cyScreen = screen.height();
  m.cyTitleBar = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 20;
  m.cyMenu = style ? style->pixelMetric(QStyle::PM_MenuBarItemSpacing) +
                         style->pixelMetric(QStyle::PM_MenuBarVMargin) * 2 + 16
                   : 20;
  m.cyHScroll = style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
  m.cxVScroll = m.cyHScroll;
  return m;
}

void LoadServerSettings() { LoadSettings(CurrentScreenMetrics()); }

void SaveCurrentSettings() { SaveSettings(); }

WindowPos FrameWindowPos(const QWidget* frame) {
  WindowPos pos{};
  const QRect g = frame->frameGeometry();
  const QRect screen = ScreenRect();
  pos.fl = WINDOW_POS_RESTORE_FLAGS;
  pos.x = g.x() - screen.x();
  pos.cx = g.width();
  pos.cy = g.height();
  pos.y = screen.bottom() + 1 - (g.y() + g.height());
  return pos;
}

void ApplyWindowPos(QWidget* frame, const WindowPos& pos) {
  const QRect screen = ScreenRect();
  // The record holds the frame's outer size; the frame margins are known only
  // once the window is shown, so the inner size is taken from the difference.
  const QRect outer = frame->frameGeometry();
  const QRect inner = frame->geometry();
  const int dw = outer.width() - inner.width();
  const int dh = outer.height() - inner.height();
  frame->resize(std::max(pos.cx - dw, 1), std::max(pos.cy - dh, 1));
  frame->move(screen.x() + pos.x, screen.bottom() + 1 - pos.y - pos.cy);
}
