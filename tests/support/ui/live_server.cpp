#include "live_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "dialog_loader.h"
#include "dispatcher.h"
#include "file_dialog.h"
#include "global_trace.h"
#include "main_window.h"
#include "queue.h"
#include "message_box.h"
#include "registration.h"
#include "settings.h"
#include "test_files.h"
#include "test_settings.h"
#include "trace_view.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"

bool LiveServer::Start() {
  if (!env.Start()) return false;
  window = env.window;
  if (chdir(Home().c_str()) != 0) return false;
  ServerSettings s = TestSettings();
  s.traceWatch = 1;
  ReplaceSettings(s);
  SetMessageBoxHook([this](const std::string& text, const std::string& title, unsigned style) {
    boxes.push_back(ShownBox{text, title, style});
    if (answer) return answer(boxes.back());
    return (style & MB_BUTTONS) == MB_YESNO ? int(MBID_YES) : int(MBID_OK);
  });
  SetFileDlgHook([this](const std::string&, const std::string& filter, int mustExist) {
    fileDialogs.emplace_back(filter, mustExist);
    return fileChoice;
  });
  if (!QTest::qWaitForWindowExposed(window) || EventSemCreate(VRN_SEM_NAME, &serverReady) != SEM_OK ||
      !StartDispatcher(&serverReady))
    return false;
  PostWindowReady();
  // The queue is there once a client can open it.
  QElapsedTimer waited;
  waited.start();
  QueueClient probe;
  while (QueueOpen(VRN_QUEUE_NAME, &probe) != QUEUE_OK) {
    if (waited.elapsed() > 10000) return false;
    QTest::qWait(5);
  }
  QueueClose(&probe);
  return true;
}

void LiveServer::Stop() {
  StopDispatcher();
  EventSemClose(&serverReady);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<VrnDialog*>(w)) delete d;
  CloseGlobalTrace(ServerOutput());
  FreeRegistry(ServerOutput());
  SetFileDlgHook({});
  env.Stop();
  window = nullptr;
}

VrnDialog* LiveServer::Open(unsigned command, unsigned templateId) {
  window->Command(command);
  return OpenDialog(templateId);
}

bool LiveServer::Settle() {
  static int counter = 0;
  const std::string marker = "settled-" + std::to_string(++counter);
  QueueClient client;
  if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return false;
  TraceRequest request;
  std::memset(&request, 0, sizeof request);
  request.tid = static_cast<uint32_t>(gettid());
  std::snprintf(request.text, sizeof request.text, "%s", marker.c_str());
  const bool sent = QueueWrite(&client, RQ_TRACE, &request, sizeof request) == QUEUE_OK;
  QueueClose(&client);
  if (!sent || !WaitForViewLine(QString::fromStdString(marker))) return false;
  // The refreshes posted before the line are handled too.
  QCoreApplication::sendPostedEvents();
  return true;
}

QStringList LiveServer::ViewLines() {
  window->View()->Drain();
  QStringList lines;
  for (int i = 0; i < window->View()->LineCount(); ++i) lines << window->View()->LineText(i);
  return lines;
}

bool LiveServer::WaitForViewLine(const QString& part, int ms) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    for (const QString& line : ViewLines())
      if (line.contains(part)) return true;
    if (waited.elapsed() > ms) return false;
    QTest::qWait(5);
  }
}

bool LiveClient::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const char* bin = std::getenv("VRN_TEST_BIN_DIR");
  std::vector<std::string> argv = {std::string(bin ? bin : ".") + "/core_client"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid = StartChild(argv, env, {}, &out);
  return pid > 0;
}

int LiveClient::Finish() {
  char buffer[4096];
  ssize_t n;
  while (out >= 0 && (n = read(out, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  if (out >= 0) close(out);
  out = -1;
  const int code = pid > 0 && !finished ? WaitChildExit(pid) : -1;
  finished = true;
  return code;
}

void Release(const std::string& gate) { WriteFile(gate, ""); }

std::vector<std::string> LinesWith(const std::string& file, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : ReadLines(file))
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}
