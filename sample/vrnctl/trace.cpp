// vrnctl trace: a shell client of the trace server, through the public C API
// only, as any test program would use it. It registers (starting the server
// when none runs), opens the trace file if asked, traces the message or each
// line of standard input, closes the file and ends its connection.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "input_line.h"
#include "options.h"
#include "report.h"
#include "vrn.h"
#include "vrnctl.h"

namespace {

struct TraceOptions {
  std::string name = "vrnctl";
  std::string file;
  bool append = false;
  bool quiet = false;
  std::vector<std::string> words;
};

bool ParseTraceOptions(const std::vector<std::string>& args, TraceOptions* o) {
  ParsedOptions p;
  const std::string error = ParseOptions(
      args, {{"--name", OPTION_VALUE}, {"--file", OPTION_VALUE}, {"--append", OPTION_FLAG}, {"--quiet", OPTION_FLAG}},
      true, &p);
  if (!error.empty()) return SayUsageError(error);
  o->name = p.Last("--name", o->name);
  o->file = p.Last("--file");
  o->append = p.Has("--append");
  o->quiet = p.Has("--quiet");
  o->words = p.operands;
  if (o->append && o->file.empty()) return SayUsageError("--append needs --file");
  return true;
}

// A relative file name is the caller's, not the server's home directory's.
std::string Absolute(const std::string& file) {
  if (file[0] == '/') return file;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return file;
  return std::string(cwd) + "/" + file;
}

// Lines of a client without a file of its own go to the global file only
// while it is on with "TRACE DUMP", and to the view only where there is a
// window to see it. A server too old to say either is given the benefit of
// the doubt.
bool LinesReachNothing() {
  StatusReport report;
  if (!AskStatusReport(&report)) return false;
  const std::vector<std::string> global = report.First("global");
  const std::string window = report.Value("window");
  if (window.empty() || global.size() < 3) return false;
  const bool toGlobal = global[0] == "on" && global[2] == "1";
  return !toGlobal && window == "offscreen";
}

// Counts the lines the server did not take.
struct Sender {
  unsigned long sent = 0;
  unsigned long lost = 0;

  void Line(const std::string& bytes) {
    for (const std::string& piece : InputLinePieces(bytes)) {
      ++sent;
      if (!VrnWriteString(piece.c_str())) ++lost;
    }
  }
};

}  // namespace

int RunTrace(const std::vector<std::string>& args) {
  TraceOptions o;
  if (!ParseTraceOptions(args, &o)) return USAGE_ERROR;
  if (!VrnInitProcess(o.name.c_str(), 'E')) {
    ExplainFailedConnect(stderr);
    return 1;
  }
  if (o.file.empty() && !o.quiet && LinesReachNothing())
    fputs("vrnctl: these lines reach no file: the global trace is off or closed (vrnctl global on), the server "
          "has no window, and no --file was given (--quiet says nothing of it)\n",
          stderr);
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
