#include "session_window.h"

#include <QGuiApplication>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The 32-bit values of property `property` of `window`.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  std::vector<uint32_t> values;
  if (property == XCB_ATOM_NONE) return values;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// The managed windows, or without a window manager the root's children.
std::vector<uint32_t> TopLevelWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
  std::vector<uint32_t> windows = Values(c, root, clientList, XCB_ATOM_WINDOW);
  if (!windows.empty()) return windows;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
  }
  std::free(tree);
  return windows;
}

void Activate(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t activeWindow) {
  if (activeWindow != XCB_ATOM_NONE) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = activeWindow;
    event.data.data32[0] = 2;  // asked for by a pager: the user chose it
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }
  // Without a window manager this restacks the window itself.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

}  // namespace

int RaiseSessionWindows(pid_t sessionPid) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (c == nullptr || sessionPid <= 0) return 0;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return 0;
  const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t wmPid = Atom(c, "_NET_WM_PID");
  const xcb_atom_t activeWindow = Atom(c, "_NET_ACTIVE_WINDOW");
  int raised = 0;
  for (const uint32_t window : TopLevelWindows(c, screen->root, clientList)) {
    const std::vector<uint32_t> pid = Values(c, window, wmPid, XCB_ATOM_CARDINAL);
    if (pid.empty() || getpgid(static_cast<pid_t>(pid[0])) != sessionPid) continue;
    Activate(c, screen->root, window, activeWindow);
    ++raised;
  }
  xcb_flush(c);
  return raised;
}
