// vrnctl status: asks the server's status channel, which is not the request
// queue, and prints the report; without a server, says why.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "event_sem.h"
#include "local_socket.h"
#include "queue.h"
#include "runtime_dir.h"
#include "server_log.h"
#include "vrn_protocol.h"
#include "vrn_status.h"
#include "vrnctl.h"

namespace {

constexpr int REPLY_TIMEOUT_MS = 3000;
constexpr size_t REPLY_MAX = 4 * 1024 * 1024;
constexpr size_t LOG_TAIL_LINES = 20;

struct Report {
  std::vector<std::vector<std::string>> records;
  bool complete = false;

  // The fields of the first record of `kind` (without the kind); none when absent.
  std::vector<std::string> First(const std::string& kind) const {
    for (const auto& r : records)
      if (r[0] == kind) return std::vector<std::string>(r.begin() + 1, r.end());
    return {};
  }
  std::string Value(const std::string& kind) const {
    const std::vector<std::string> f = First(kind);
    return f.empty() ? "" : f[0];
  }
  std::vector<std::vector<std::string>> All(const std::string& kind, size_t fields) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : records) {
      if (r[0] != kind) continue;
      std::vector<std::string> f(r.begin() + 1, r.end());
      f.resize(std::max(f.size(), fields));
      out.push_back(f);
    }
    return out;
  }
};

Report ParseReport(const std::string& text) {
  Report report;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    report.records.push_back(StatusFields(line));
    if (line == "end") report.complete = true;
  }
  return report;
}

// Sends "status" and reads the reply. False when the channel did not answer.
bool AskStatus(std::string* reply) {
  int fd = -1;
  if (LocalConnect(VRN_STATUS_NAME, &fd) != LOCAL_OK) return false;
  const bool ok = LocalWriteAll(fd, "status\n") && LocalReadAll(fd, reply, REPLY_MAX, REPLY_TIMEOUT_MS);
  close(fd);
  return ok;
}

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

void PrintReport(const Report& r) {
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
  if (access(ServerLogPath().c_str(), F_OK) == 0) printf("  start log       %s\n", ServerLogPath().c_str());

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
  const auto counters = r.All("counter", 2);
  if (!counters.empty()) {
    printf("Counters\n");
    for (const auto& c : counters) printf("  %-30s %s\n", c[0].c_str(), c[1].c_str());
  }
  if (!r.complete) printf("(the report was cut short)\n");
}

// The start log's lines after its first (which only says who started it).
std::vector<std::string> LogTail() {
  std::ifstream in(ServerLogPath());
  std::vector<std::string> lines;
  std::string line;
  if (!std::getline(in, line)) return lines;
  lines.push_back(line);
  while (std::getline(in, line)) {
    lines.push_back(line);
    if (lines.size() > LOG_TAIL_LINES + 1) lines.erase(lines.begin() + 1);
  }
  return lines;
}

}  // namespace

bool ServerStarting() {
  EventSem sem;
  if (EventSemOpen(VRN_SEM_NAME, &sem) != SEM_OK) return false;
  const bool posted = EventSemWait(&sem, 0) == SEM_OK;
  EventSemClose(&sem);
  return !posted;
}

bool QueueAnswers() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  QueueClose(&q);
  return true;
}

std::vector<std::string> StatusFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void ExplainNoServer(FILE* out) {
  const std::string problem = RuntimeDirProblem();
  if (!problem.empty()) {
    fprintf(out, "vrnctl: %s\n", problem.c_str());
    return;
  }
  fprintf(out, "vrnctl: no trace server is running in %s\n", RuntimeDirPath().c_str());
  const std::vector<std::string> log = LogTail();
  if (log.size() < 2) return;
  fprintf(out, "The last start, from its log %s:\n", ServerLogPath().c_str());
  for (const std::string& line : log) fprintf(out, "  %s\n", line.c_str());
}

int RunStatus(const std::vector<std::string>& args) {
  if (!args.empty()) return USAGE_ERROR;
  std::string reply;
  if (RuntimeDirProblem().empty()) {
    if (AskStatus(&reply)) {
      PrintReport(ParseReport(reply));
      return 0;
    }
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
