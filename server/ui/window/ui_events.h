// The application messages of the main window as Qt events. An event owns its
// text: the receiver frees it by deleting the event.
#ifndef VRN_UI_UI_EVENTS_H
#define VRN_UI_UI_EVENTS_H

#include <QEvent>

#include <string>

// Window message numbers of the server.
enum WindowMessage : unsigned {
  UM_SESSION_ENDED = 11121,   // a child session ended
  UM_CHANGE_LANGUAGE = 11128, // the notebook chose another language
  UM_APPLY_FONT = 11129,      // apply "FONT STRING" to the view
  UM_OVERFLOW_NOTICE = 11130, // a registry table is full
  UM_REFRESH_THREADS = 11131, // 11120 to the Processes & Threads dialog
  UM_REFRESH_SESSIONS = 11132,// 11120 to the Manage Sessions dialog
  UM_GLOBAL_TRACE_CHANGED = 11133, // show the global tracing state
  WM_QUIT_MSG = 11134,             // end the message loop
  UM_DROP_COUNTS = 11135           // show the server's drop counts
};

// One posted window message.
class VrnEvent : public QEvent {
 public:
  // The one event type of every window message (registered on first use).
  static QEvent::Type EventType();
  VrnEvent(unsigned msg, unsigned long p1, unsigned long p2 = 0, std::string txt = std::string())
      : QEvent(EventType()), message(msg), param1(p1), param2(p2), text(std::move(txt)) {}
  const unsigned message;
  const unsigned long param1;
  const unsigned long param2;
  const std::string text;
};

// Whether `event` is the window message `message`.
inline bool IsWindowMessage(const QEvent* event, unsigned message) {
  return event->type() == VrnEvent::EventType() && static_cast<const VrnEvent*>(event)->message == message;
}

#endif  // VRN_UI_UI_EVENTS_H
