// vrnctl status and vrnctl list: ask the server's status channel, which is
// not the request queue, and print the report; without a server, say why.
#include <stdio.h>
#include <unistd.h>

#include "channel.h"
#include "options.h"
#include "report.h"
#include "runtime_dir.h"
#include "server_log.h"
#include "status_json.h"
#include "vrnctl.h"

namespace {

std::string OrNone(const std::string& file) { return file.empty() ? "-" : file; }

// A file name as the server keeps it (its settings and requests keep their
// text: a home ending in "/" gives "//"), with the absolute path it stands
// for beside it when it is relative: the server's working directory is its
// home directory.
std::string FileText(const std::string& file, const std::string& home) {
  if (file.empty() || file[0] == '/' || home.empty()) return file;
  std::string dir = home;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return file + " [" + dir + (dir == "/" ? "" : "/") + file + "]";
}

// The forwarding to a syslog relay: where to and how it goes.
void PrintForwarding(const StatusReport& r) {
  std::vector<std::string> f = r.First("forward");
  if (f.empty()) return;
  f.resize(3);
  const std::string& state = f[0];
  if (state == "off") {
    printf("  forwarding      off\n");
    return;
  }
  if (state == "bad" || state == "unavailable") {
    printf("  forwarding      off: %s\n", f[2].c_str());
    return;
  }
  printf("  forwarding      %s %s%s%s\n", state == "waiting" ? "waiting for" : state.c_str(), f[1].c_str(),
         f[2].empty() ? "" : ": ", f[2].c_str());
  std::vector<std::string> spool = r.First("forward-spool");
  spool.resize(3);
  printf("                  %s lines queued, %s dropped, %s sent\n", spool[0].c_str(), spool[1].c_str(),
         spool[2].c_str());
}

void PrintReport(const StatusReport& r) {
  printf("vrnserv %s is running in %s (pid %s, since %s)\n", r.Value("version").c_str(),
         r.Value("runtime").c_str(), r.Value("pid").c_str(), r.Value("started").c_str());
  const std::vector<std::string> global = r.First("global");
  const std::string state = global.empty() ? "" : global[0];
  const std::string home = r.Value("home");
  const std::string file = FileText(global.size() > 1 ? global[1] : "", home);
  printf("  home directory  %s\n", home.c_str());
  printf("  file mode       per %s\n", r.Value("filemode").c_str());
  if (state == "closed") {
    printf("  global trace    closed (%s)\n", file.c_str());
  } else {
    printf("  global trace    %s, %s\n", state.c_str(), file.c_str());
  }
  if (!r.Value("window").empty()) printf("  window          %s\n", r.Value("window").c_str());
  if (access(ServerLogPath().c_str(), F_OK) == 0) printf("  start log       %s\n", ServerLogPath().c_str());
  PrintForwarding(r);

  const auto processes = r.All("process", 4);
  printf("Processes (%zu)\n", processes.size());
  if (!processes.empty()) printf("  %-8s %-5s %-30s %s\n", "PID", "TRACE", "FILE", "NAME");
  for (const auto& p : processes)
    printf("  %-8s %-5s %-30s %s\n", p[0].c_str(), p[1].c_str(), OrNone(FileText(p[2], home)).c_str(),
           p[3].c_str());
  const auto threads = r.All("thread", 5);
  printf("Threads (%zu)\n", threads.size());
  if (!threads.empty()) printf("  %-16s %-5s %-30s %s\n", "PID:TID", "TRACE", "FILE", "NAME");
  for (const auto& t : threads)
    printf("  %-16s %-5s %-30s %s\n", (t[0] + ":" + t[1]).c_str(), t[2].c_str(),
           OrNone(FileText(t[3], home)).c_str(), t[4].c_str());
  const auto sessions = r.All("session", 3);
  if (!sessions.empty()) {
    printf("Sessions (%zu)\n", sessions.size());
    for (const auto& s : sessions) printf("  %-4s pid %-8s %s\n", s[0].c_str(), s[1].c_str(), s[2].c_str());
  }
  const auto unfiled = r.All("unfiled", 2);
  if (!unfiled.empty()) {
    printf("Lines of unregistered senders that went to no file\n");
    printf("  %-8s %s\n", "PID", "LINES");
    for (const auto& u : unfiled) printf("  %-8s %s\n", u[0] == "0" ? "others" : u[0].c_str(), u[1].c_str());
  }
  const auto counters = r.All("counter", 2);
  if (!counters.empty()) {
    printf("Counters\n");
    for (const auto& c : counters) printf("  %-30s %s\n", c[0].c_str(), c[1].c_str());
  }
  if (!r.complete) printf("(the report was cut short)\n");
}

// One row per registered process and thread: what the window's Processes
// and threads dialog shows.
void PrintList(const StatusReport& r) {
  printf("%-7s %-8s %-8s %-5s %-6s %-7s %-30s %s\n", "KIND", "PID", "TID", "TRACE", "APPEND", "MONITOR",
         "FILE", "NAME");
  for (const auto& p : r.All("process", 6))
    printf("%-7s %-8s %-8s %-5s %-6s %-7s %-30s %s\n", "process", p[0].c_str(), "-", p[1].c_str(),
           OrNone(p[4]).c_str(), OrNone(p[5]).c_str(), OrNone(p[2]).c_str(), p[3].c_str());
  for (const auto& t : r.All("thread", 7))
    printf("%-7s %-8s %-8s %-5s %-6s %-7s %-30s %s\n", "thread", t[0].c_str(), t[1].c_str(), t[2].c_str(),
           OrNone(t[5]).c_str(), OrNone(t[6]).c_str(), OrNone(t[3]).c_str(), t[4].c_str());
}

// Without a report: what can be said of the runtime directory. 0 when a
// server is there but its channel did not answer, else 1 after explaining.
int NoReport() {
  if (RuntimeDirProblem().empty()) {
    if (QueueAnswers()) {
      printf("a trace server reads the queue in %s, but its status channel does not answer\n",
             RuntimeDirPath().c_str());
      return 0;
    }
    if (ServerStarting()) {
      printf("a trace server is starting in %s\n", RuntimeDirPath().c_str());
      return 0;
    }
  }
  ExplainNoServer(stdout);
  return 1;
}

}  // namespace

int RunStatus(const std::vector<std::string>& args) {
  ParsedOptions p;
  const std::string error = ParseOptions(args, {{"--json", OPTION_FLAG}}, false, &p);
  if (!error.empty() || !p.operands.empty())
    return SayUsageError(error.empty() ? "status takes no operand" : error), USAGE_ERROR;
  StatusReport report;
  const bool answered = RuntimeDirProblem().empty() && AskStatusReport(&report);
  if (p.Has("--json")) {
    if (!answered) {
      printf("%s\n", StatusJsonWithoutServer().c_str());
      return 1;
    }
    printf("%s\n", StatusJson(report).c_str());
    return 0;
  }
  if (!answered) return NoReport();
  PrintReport(report);
  return 0;
}

int RunList(const std::vector<std::string>& args) {
  if (!args.empty()) return SayUsageError("list takes no option or operand"), USAGE_ERROR;
  StatusReport report;
  if (RuntimeDirProblem().empty() && AskStatusReport(&report)) {
    PrintList(report);
    return 0;
  }
  ExplainNoServer(stderr);
  return 1;
}
