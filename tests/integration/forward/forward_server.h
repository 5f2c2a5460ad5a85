// The real vrnserv for the forwarding tests: started off screen in a runtime
// and home directory of the test's choice, its standard error in a file (the
// start log), killed or stopped; and its status report's records.
#ifndef VRN_TESTS_FORWARD_SERVER_H
#define VRN_TESTS_FORWARD_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

struct ServerPlace {
  std::string runtime;  // VRN_RUNTIME_DIR
  std::string home;     // VRN_SERV, as the server gets it
  std::string log;      // its standard error

  std::vector<std::string> Env() const;
  std::string Profile() const { return home + "/VRNSERV.INI"; }
};

// Starts vrnserv and waits (at most 30 s) until it reads its queue. The pid,
// 0 when it did not start or get ready.
pid_t StartServer(const ServerPlace& place);
// kill -9 and reap.
void KillServer(pid_t pid);
// vrnctl stop --wait; then reaps. The server's exit code, -1 when it did not end.
int StopServer(const ServerPlace& place, pid_t pid);

// The records of the server's status report (fields split at tabs, the
// record kind first); empty when the server does not answer.
std::vector<std::vector<std::string>> StatusRecords(const ServerPlace& place);
// The fields of the first record of `kind` (without the kind); empty when none.
std::vector<std::string> StatusRecord(const ServerPlace& place, const std::string& kind);

// Runs `argv` with the place's environment; its exit code.
int RunIn(const ServerPlace& place, const std::vector<std::string>& argv, std::string* out = nullptr);

#endif  // VRN_TESTS_FORWARD_SERVER_H
