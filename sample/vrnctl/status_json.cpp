#include "status_json.h"

#include <stdlib.h>

#include <algorithm>

#include "channel.h"
#include "json.h"
#include "runtime_dir.h"
#include "start_log.h"

namespace {

std::string Text(const std::string& field) { return UnescapeField(field); }

int64_t Number(const std::string& field) { return atoll(field.c_str()); }

bool On(const std::string& field) { return field == "on"; }

void AddIdentity(const StatusReport& r, JsonObject* o) {
  o->Add("format", Number(r.Value("format")));
  o->Add("version", Text(r.Value("version")));
  o->Add("pid", Number(r.Value("pid")));
  o->Add("started", Text(r.Value("started")));
  o->Add("home", Text(r.Value("home")));
  o->Add("runtime", Text(r.Value("runtime")));
  o->Add("filemode", r.Value("filemode"));
  if (!r.Value("window").empty()) o->Add("window", r.Value("window"));
}

void AddGlobal(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> g = r.First("global");
  g.resize(std::max<size_t>(g.size(), 4));
  JsonObject global;
  global.Add("state", g[0]).Add("file", Text(g[1]));
  if (!g[2].empty()) global.Add("dump", g[2] == "1");
  if (!g[3].empty()) global.Add("unknown", g[3] == "1");
  o->AddRaw("global", global.Text());
}

// The forwarding to a syslog relay, when the server reports it.
void AddForwarding(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> f = r.First("forward");
  if (f.empty()) return;
  f.resize(3);
  JsonObject forward;
  forward.Add("state", f[0]).Add("target", Text(f[1])).Add("cause", Text(f[2]));
  std::vector<std::string> spool = r.First("forward-spool");
  if (!spool.empty()) {
    spool.resize(3);
    forward.Add("queued", Number(spool[0])).Add("dropped", Number(spool[1])).Add("sent", Number(spool[2]));
  }
  const std::string bad = r.Value("forward-bad");
  if (!bad.empty()) forward.Add("bad_key", Text(bad));
  o->AddRaw("forwarding", forward.Text());
}

void AddCounters(const StatusReport& r, JsonObject* o) {
  JsonObject counters;
  for (const auto& c : r.All("counter", 2)) counters.Add(Text(c[0]), Number(c[1]));
  o->AddRaw("counters", counters.Text());
}

// The switches that a server of this version reports, beyond tracing.
void AddSwitches(const std::string& append, const std::string& monitor, JsonObject* entry) {
  if (!append.empty()) entry->Add("append", On(append));
  if (!monitor.empty()) entry->Add("monitor", On(monitor));
}

void AddProcesses(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> list;
  for (const auto& p : r.All("process", 6)) {
    JsonObject e;
    e.Add("pid", Number(p[0])).Add("trace", On(p[1])).Add("file", Text(p[2])).Add("name", Text(p[3]));
    AddSwitches(p[4], p[5], &e);
    list.push_back(e.Text());
  }
  o->AddRaw("processes", JsonArray(list));
}

void AddThreads(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> list;
  for (const auto& t : r.All("thread", 7)) {
    JsonObject e;
    e.Add("pid", Number(t[0])).Add("tid", Number(t[1])).Add("trace", On(t[2])).Add("file", Text(t[3]));
    e.Add("name", Text(t[4]));
    AddSwitches(t[5], t[6], &e);
    list.push_back(e.Text());
  }
  o->AddRaw("threads", JsonArray(list));
}

void AddSessions(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> list;
  for (const auto& s : r.All("session", 3)) {
    JsonObject e;
    e.Add("id", Number(s[0])).Add("pid", Number(s[1])).Add("title", Text(s[2]));
    list.push_back(e.Text());
  }
  o->AddRaw("sessions", JsonArray(list));
}

// Lines of unregistered senders that no file took, per process (pid 0: the
// processes past the server's limit).
void AddUnfiled(const StatusReport& r, JsonObject* o) {
  std::vector<std::string> list;
  for (const auto& u : r.All("unfiled", 2)) {
    JsonObject e;
    e.Add("pid", Number(u[0])).Add("lines", Number(u[1]));
    list.push_back(e.Text());
  }
  o->AddRaw("unfiled", JsonArray(list));
}

}  // namespace

std::string StatusJson(const StatusReport& report) {
  JsonObject o;
  o.Add("running", true);
  AddIdentity(report, &o);
  AddGlobal(report, &o);
  AddForwarding(report, &o);
  AddCounters(report, &o);
  AddProcesses(report, &o);
  AddThreads(report, &o);
  AddSessions(report, &o);
  AddUnfiled(report, &o);
  o.Add("complete", report.complete);
  return o.Text();
}

std::string StatusJsonWithoutServer() {
  JsonObject o;
  o.Add("running", false);
  o.Add("runtime", RuntimeDirPath());
  o.Add("problem", RuntimeDirProblem());
  std::vector<std::string> log;
  for (const std::string& line : StartLogTail()) log.push_back(JsonString(line));
  o.AddRaw("start_log", JsonArray(log));
  return o.Text();
}
