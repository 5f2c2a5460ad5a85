#include "toolkit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <string>

#include "runtime_dir.h"
#include "server_log.h"
#include "vrn_status.h"

namespace {

// A toolkit that repeats a warning for every line shown must not fill the disk.
constexpr off_t TOOLKIT_LOG_MAX_BYTES = 256 * 1024;

int toolkitLog = -1;
std::atomic<off_t> written{0};

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const std::string text = message.toStdString();
  if (type == QtFatalMsg) WriteAll(2, "vrnserv: the window toolkit failed: " + text + "\n");
  const std::string line = LogTimeStamp() + " " + text + "\n";
  if (toolkitLog < 0) return;
  if (written.fetch_add(static_cast<off_t>(line.size())) > TOOLKIT_LOG_MAX_BYTES) return;
  WriteAll(toolkitLog, line);
}

}  // namespace

void RouteToolkitMessages() {
  struct stat st;
  if (fstat(2, &st) != 0 || !S_ISREG(st.st_mode)) return;
  RuntimeObject obj;
  if (RuntimeObjectOpen(VRN_TOOLKIT_LOG_NAME, true, &obj) == RUNTIME_OK) {
    toolkitLog = openat(obj.dirFd, obj.leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    RuntimeObjectClose(&obj);
  }
  qInstallMessageHandler(OnToolkitMessage);
}
