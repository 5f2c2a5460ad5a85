#include "forward_server.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "local_socket.h"
#include "syslog_relay.h"
#include "vrn_status.h"

extern char** environ;

std::vector<std::string> ServerPlace::Env() const {
  return {"VRN_RUNTIME_DIR=" + runtime, "VRN_SERV=" + home, "QT_QPA_PLATFORM=offscreen"};
}

pid_t StartServer(const ServerPlace& place) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "VRN_RUNTIME_DIR" && name != "VRN_SERV" && name != "QT_QPA_PLATFORM") env.push_back(entry);
  }
  for (const std::string& e : place.Env()) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  char program[] = "vrnserv";
  char* argv[] = {program, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, place.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  const bool ready = WaitFor([&] { return !StatusRecord(place, "pid").empty(); }, 30);
  if (!ready) {
    KillServer(pid);
    return 0;
  }
  return pid;
}

void KillServer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

int StopServer(const ServerPlace& place, pid_t pid) {
  RunIn(place, {"vrnctl", "stop", "--wait"});
  return WaitChildExit(pid, 30);
}

int RunIn(const ServerPlace& place, const std::vector<std::string>& argv, std::string* out) {
  const ChildResult r = RunChild(argv, "", place.Env(), 60);
  if (out != nullptr) *out = r.out + r.err;
  return r.exitCode;
}

std::vector<std::vector<std::string>> StatusRecords(const ServerPlace& place) {
  // The report as the status channel gives it (vrn_status.h), asked in the
  // server's runtime directory.
  setenv("VRN_RUNTIME_DIR", place.runtime.c_str(), 1);
  int fd = -1;
  std::string out;
  if (LocalConnect(VRN_STATUS_NAME, &fd) != LOCAL_OK) return {};
  const bool ok = LocalWriteAll(fd, "status\n") && LocalReadAll(fd, &out, 4 * 1024 * 1024, 5000);
  close(fd);
  if (!ok) return {};
  std::vector<std::vector<std::string>> records;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) records.push_back(SplitFields(line, '\t'));
  return records;
}

std::vector<std::string> StatusRecord(const ServerPlace& place, const std::string& kind) {
  for (const auto& r : StatusRecords(place))
    if (r[0] == kind) return std::vector<std::string>(r.begin() + 1, r.end());
  return {};
}
