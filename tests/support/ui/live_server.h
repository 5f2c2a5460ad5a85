// The server in the test's own process, for the dialog tests: the window of
// UiTestEnv (ui_test_env.h) with the real dispatcher reading its
// queue, so that real client processes (core_client) talk to it. Message
// boxes and file dialogs are answered by the test.
#ifndef VRN_TESTS_LIVE_SERVER_H
#define VRN_TESTS_LIVE_SERVER_H

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "event_sem.h"
#include "ui_test_env.h"

struct LiveServer {
  // Loads the English module and TestSettings() with "TRACE WATCH" on, shows
  // the window and starts the dispatcher with ServerReadySem, so that a
  // client's VrnInitProcess finds this server. False when a step fails.
  bool Start();
  // Stops the dispatcher, frees the registry, closes the window.
  void Stop();

  UiTestEnv env;
  MainWindow* window = nullptr;
  EventSem serverReady;

  // Every box shown, in order; `answer` decides each one (default: the first
  // button, OK or Yes).
  std::vector<ShownBox> boxes;
  std::function<int(const ShownBox&)> answer;
  // The file dialog: `fileChoice` is the name chosen (nullopt: cancelled);
  // the filter and must-exist flag of each dialog are noted.
  std::optional<std::string> fileChoice;
  std::vector<std::pair<std::string, int>> fileDialogs;

  // Gives the window `command`; the dialog of `templateId` that is then open.
  VrnDialog* Open(unsigned command, unsigned templateId);
  // The open dialog of template `templateId`, nullptr when none is.
  static VrnDialog* OpenDialog(unsigned templateId) { return UiTestEnv::OpenDialog(templateId); }

  // Sends a trace line from the test and waits until the view shows it:
  // everything queued before it has been handled, and the refreshes posted
  // meanwhile have reached the dialogs.
  bool Settle();

  // The lines of the trace view, after taking what was posted to it.
  QStringList ViewLines();
  // Waits (handling events) until a line of the view contains `part`.
  bool WaitForViewLine(const QString& part, int ms = 20000);

  static bool Screenshot(QWidget* w, const QString& name) { return UiTestEnv::Screenshot(w, name); }
};

// A core_client process (tests/integration/server/core) with `args`.
struct LiveClient {
  pid_t pid = 0;
  int out = -1;
  std::string output;  // its standard output, once Finish has run
  bool finished = false;

  // `env` holds NAME=VALUE entries for it (VRN_TRANSPORT=socket, say).
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Waits for its end (at most 120 s): its exit code, 128 + the signal that
  // ended it, -1 on a timeout. `pid` keeps its value.
  int Finish();
};

// Creates the file that a client's "wait=FILE" waits for.
void Release(const std::string& gate);

// The file's lines that contain `part`.
std::vector<std::string> LinesWith(const std::string& file, const std::string& part);

#endif  // VRN_TESTS_LIVE_SERVER_H
