// libFuzzer target: what a tool sends on the server's status channel, served
// by the real status thread's poll loop over a real socket. The input is the
// bytes sent (after which the tool shuts its side), then optionally a NUL,
// the home directory and, after another NUL, the global trace file name that
// the report shows (settings a user chooses, so any bytes). The protocol is in
// vrn_status.h: one request line a connection; "status" gets a whole report,
// "wait" the server's pid, "global" the global record, "follow" the start of
// a subscription, a request it does not take one error line, and a request
// line that never ends nothing. Bytes after the request line may cut the reply
// short, never change it. The server closes every connection whose tool has
// gone and never hangs on what a tool sends.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "local_socket.h"
#include "settings.h"
#include "status_socket.h"
#include "vrn_status.h"
#include "vrn_status_fields.h"

namespace {

constexpr int REPLY_TIMEOUT_MS = 5000;
std::string home;

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A field as a reader of the report decodes it.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    Check(i + 1 < field.size(), "no escape cut off");
    const char c = field[++i];
    if (c == '\\') out += '\\';
    else if (c == 't') out += '\t';
    else if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else {
      Check(c == 'x' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 && HexDigit(field[i + 2]) >= 0,
            "only the escapes of vrn_status.h");
      out += static_cast<char>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
      i += 2;
    }
  }
  return out;
}

void CheckReport(const std::string& report, const ServerSettings& s) {
  static const std::map<std::string, size_t> FIELDS = {
      {"format", 2}, {"version", 2}, {"pid", 2},     {"started", 2}, {"home", 2},
      {"runtime", 2}, {"filemode", 2}, {"window", 2}, {"global", 5}, {"counter", 3},
      {"forward", 4}, {"forward-spool", 4}, {"forward-bad", 2},
      {"process", 7}, {"thread", 8}, {"session", 4}, {"unfiled", 3}, {"end", 1}};
  Check(report.size() > 4 && report.compare(report.size() - 4, 4, "end\n") == 0, "the report ends with end");
  std::vector<std::string> lines = Split(report.substr(0, report.size() - 1), '\n');
  Check(lines[0] == "format\t" + std::to_string(VRN_STATUS_FORMAT), "format first");
  for (const std::string& line : lines) {
    for (char c : line) Check(static_cast<unsigned char>(c) >= 0x20 || c == '\t', "control bytes escaped");
    const std::vector<std::string> fields = Split(line, '\t');
    const auto kind = FIELDS.find(fields[0]);
    Check(kind != FIELDS.end() && kind->second == fields.size(), "each record has its fields");
    if (fields[0] == "home") Check(Unescape(fields[1]) == s.homeDirectory, "home as set");
    if (fields[0] == "global") Check(Unescape(fields[2]) == s.traceName, "trace name as set");
    if (fields[0] == "pid") Check(fields[1] == std::to_string(getpid()), "our pid");
  }
}

// Sends `request`, then ends the sending side, and reads until the server
// closes. False when it does not close within the time limit.
bool Exchange(const std::string& request, std::string* reply) {
  int fd = -1;
  Check(LocalConnect(VRN_STATUS_NAME, &fd) == LOCAL_OK, "the status channel answers");
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close before it read everything
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  reply->clear();
  bool closed = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left = REPLY_TIMEOUT_MS - ((now.tv_sec - start.tv_sec) * 1000 +
                                          (now.tv_nsec - start.tv_nsec) / 1000000);
    pollfd p = {fd, POLLIN, 0};
    // libFuzzer's timer interrupts the wait every second.
    const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A close with bytes left unread reaches us as a reset.
      closed = n == 0 || errno == ECONNRESET;
      break;
    }
    reply->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return closed;
}

void CopyField(char* to, size_t size, const std::string& from) {
  snprintf(to, size, "%s", from.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[4096];
  if (!getcwd(dir, sizeof dir - 64)) abort();
  home = std::string(dir) + "/status_scratch";
  mkdir(home.c_str(), 0700);
  setenv("VRN_RUNTIME_DIR", (home + "/run").c_str(), 1);
  setenv("VRN_TONE_LOG", (home + "/tones.log").c_str(), 1);
  ReplaceSettings(DefaultSettings((home + "/").c_str()));
  if (!StartStatusSocket()) abort();
  // The thread takes the channel's name soon after it starts.
  for (int i = 0; i < 500; ++i) {
    int fd = -1;
    if (LocalConnect(VRN_STATUS_NAME, &fd) == LOCAL_OK) {
      close(fd);
      return 0;
    }
    const timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parts = Split(input, '\0');
  const std::string& request = parts[0];
  ServerSettings s = *CurrentSettings();
  CopyField(s.homeDirectory, sizeof s.homeDirectory, parts.size() > 1 ? parts[1] : home + "/");
  CopyField(s.traceName, sizeof s.traceName, parts.size() > 2 ? parts[2] : "vrn_trc.trc");

  const size_t end = request.find('\n');
  const bool whole = end != std::string::npos;
  const bool alone = whole && end + 1 == request.size();
  std::vector<std::string> fields = SplitStatusLine(request.substr(0, end));
  for (std::string& f : fields) f = UnescapeStatusText(f);
  const std::string& word = fields[0];
  // A switch of the global file opens it under the name of the settings:
  // only ever in the scratch folder.
  if (word == "global") CopyField(s.traceName, sizeof s.traceName, home + "/global.trc");
  ReplaceSettings(s);

  std::string reply;
  Check(Exchange(request, &reply), "the server closes the connection");
  if (!whole) {
    Check(reply.empty(), "nothing for a request line that never ends");
    return 0;
  }
  if (word == "status" && fields.size() == 1) {
    if (alone) CheckReport(reply, s);
    else Check(reply.empty() || reply.compare(0, 7, "format\t") == 0, "the start of a report");
    return 0;
  }
  if (word == "global" && fields.size() == 2 &&
      (fields[1] == "on" || fields[1] == "off" || fields[1] == "close")) {
    Check(reply.empty() || reply.compare(0, 7, "global\t") == 0, "the global record");
    if (alone) Check(reply.size() > 4 && reply.compare(reply.size() - 4, 4, "end\n") == 0, "then end");
    return 0;
  }
  std::string expected;
  if (word == "wait" && fields.size() == 1) {
    expected = "pid\t" + std::to_string(getpid()) + "\n";
  } else if (word == "follow") {
    // Nothing is kept in this process: a subscription starts with its
    // acknowledgement alone; a refusal is one error line.
    const size_t firstEnd = reply.find('\n');
    const bool refused = reply.compare(0, 6, "error\t") == 0;
    expected = refused && firstEnd != std::string::npos ? reply.substr(0, firstEnd + 1) : "following\n";
  } else if (word == "global") {
    expected = "error\tglobal takes on, off or close\n";
  } else {
    expected = "error\tunknown request\n";
  }
  if (alone) Check(reply == expected, "the answer to the request");
  else Check(expected.compare(0, reply.size(), reply) == 0, "at most the answer to the request");
  return 0;
}
