#include "headless.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool IsHeadless() {
  if (QGuiApplication::instance()) {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strncmp(platform, "offscreen", 9) == 0) return true;
  return !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
}
