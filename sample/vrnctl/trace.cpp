// vrnctl trace: a shell client of the trace server, through the public C API
// only, as any test program would use it. It registers (starting the server
// when none runs), opens the trace file if asked, traces the message or each
// line of standard input, closes the file and ends its connection.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "vrn.h"
#include "vrnctl.h"

namespace {

struct TraceOptions {
  std::string name = "vrnctl";
  std::string file;
  bool append = false;
  std::vector<std::string> words;
};

bool ParseOptions(const std::vector<std::string>& args, TraceOptions* o) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if ((a == "--name" || a == "--file") && i + 1 < args.size()) {
      std::string& value = a == "--name" ? o->name : o->file;
      value = args[++i];
      if (value.empty()) return false;
    } else if (a == "--append") {
      o->append = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return false;
    } else {
      break;
    }
  }
  o->words.assign(args.begin() + static_cast<long>(i), args.end());
  return !(o->append && o->file.empty());
}

// A relative file name is the caller's, not the server's home directory's.
std::string Absolute(const std::string& file) {
  if (file[0] == '/') return file;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return file;
  return std::string(cwd) + "/" + file;
}

// The longest piece of a line sent as one message. The server cuts a
// formatted trace line (name, ids, time stamp and message) at 2047
// characters; this leaves room for the line template's part of it.
constexpr size_t PIECE_MAX = 1024;

// Counts the lines the server did not take.
struct Sender {
  unsigned long sent = 0;
  unsigned long lost = 0;

  // A long text goes as several trace lines, cut where no UTF-8 character
  // is split, so that nothing of it is lost.
  void Line(const std::string& text) {
    size_t at = 0;
    do {
      size_t n = std::min<size_t>(PIECE_MAX, text.size() - at);
      if (at + n < text.size())
        while (n > 1 && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
      ++sent;
      if (!VrnWriteString(text.substr(at, n).c_str())) ++lost;
      at += n;
    } while (at < text.size());
  }
};

}  // namespace

int RunTrace(const std::vector<std::string>& args) {
  TraceOptions o;
  if (!ParseOptions(args, &o)) return USAGE_ERROR;
  if (!VrnInitProcess(o.name.c_str(), 'E')) {
    fprintf(stderr, "vrnctl: could not reach a trace server (it did not start, or did not "
                    "answer within 12 seconds)\n");
    ExplainNoServer(stderr);
    return 1;
  }
  bool ok = true;
  if (!o.file.empty() && !VrnOpenTrace(Absolute(o.file).c_str(), o.append)) ok = false;
  Sender sender;
  if (!o.words.empty()) {
    std::string text;
    for (const std::string& w : o.words) text += (text.empty() ? "" : " ") + w;
    sender.Line(text);
  } else {
    char* buffer = nullptr;
    size_t size = 0;
    ssize_t n;
    while ((n = getline(&buffer, &size, stdin)) >= 0) {
      std::string line(buffer, static_cast<size_t>(n));
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      sender.Line(line);
    }
    free(buffer);
  }
  if (!o.file.empty() && !VrnCloseTrace()) ok = false;
  VrnStopProcess();
  if (sender.lost > 0)
    fprintf(stderr, "vrnctl: %lu of %lu lines were not taken by the server (it is stopped or too busy)\n",
            sender.lost, sender.sent);
  else if (!ok)
    fputs("vrnctl: the trace file request could not be sent\n", stderr);
  return ok && sender.lost == 0 ? 0 : 1;
}
