// Select of Manage Sessions on a real X display (an Xvfb of the test's own,
// without a window manager): the window of the selected session's program
// comes to the top of the stack. The program is this test itself, started
// with "--window": it shows one window and waits to be ended.
#include <QtTest>

#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_loader.h"
#include "dialog_registry.h"
#include "live_server.h"
#include "registration.h"
#include "session.h"
#include "vrn_resource_ids.h"

namespace {

std::string selfPath;

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// The root's children, bottom first, with the process id each one names.
std::vector<std::pair<xcb_window_t, uint32_t>> Stack() {
  std::vector<std::pair<xcb_window_t, uint32_t>> stack;
  xcb_connection_t* c = Connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t wmPid = Atom(c, "_NET_WM_PID");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return stack;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    uint32_t pid = 0;
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (p && xcb_get_property_value_length(p) == 4) pid = *static_cast<const uint32_t*>(xcb_get_property_value(p));
    free(p);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    if (viewable) stack.emplace_back(children[i], pid);
  }
  free(tree);
  return stack;
}

// Pid of the topmost viewable window.
uint32_t TopPid() {
  const auto stack = Stack();
  return stack.empty() ? 0 : stack.back().second;
}

bool Shows(uint32_t pid) {
  for (const auto& w : Stack())
    if (w.second == pid) return true;
  return false;
}

}  // namespace

class SessionSelectX11Test : public QObject {
  Q_OBJECT
  LiveServer live;

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(live.Start());
  }
  void cleanupTestCase() { live.Stop(); }

  void SelectRaisesTheSessionsWindow() {
    QVERIFY(StartSession(ServerRegistry(), selfPath.c_str(), "--window", "Windowed", 1));
    const SessionCopy session = CopySessions().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(Shows(session.pid), 20000);
    VrnDialog* d = live.Open(IDM_MANAGE_SESSIONS, IDD_MANAGE_SESSIONS);
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->raise();
    QTRY_COMPARE(TopPid(), static_cast<uint32_t>(getpid()));
    QCOMPARE(d->ControlAs<QListWidget>(IDC_MS_LIST)->count(), 1);
    d->ControlAs<QPushButton>(IDC_MS_SELECT)->click();
    QTRY_COMPARE(TopPid(), session.pid);
    d->ControlAs<QPushButton>(IDC_MS_KILL)->click();
    QTRY_COMPARE(SessionCount(), 0);
    QTRY_VERIFY(!Shows(session.pid));
    d->SendCommand(2);
  }
};

namespace {

// Starts Xvfb on a free display; its pid, 0 on failure.
pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The number and its line end come in two writes; the pipe stays open
  // until both are read, or the server fails.
  std::string number;
  char c;
  while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return 0;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  selfPath = length > 0 ? std::string(self, static_cast<size_t>(length)) : argv[0];
  if (argc > 1 && std::string(argv[1]) == "--window") {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("A program under test"));
    window.resize(300, 200);
    window.show();
    return app.exec();
  }
  const pid_t xvfb = StartXvfb();
  if (xvfb == 0) {
    fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  // No desktop bus: the display is the test's own, and libdbus keeps memory
  // of a failed connection that the leak checker would report.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  int result;
  {
    QApplication app(argc, argv);
    SessionSelectX11Test test;
    result = QTest::qExec(&test, argc, argv);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return result;
}

#include "session_select_x11_test.moc"
