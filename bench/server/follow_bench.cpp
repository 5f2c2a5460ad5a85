// What followers cost the server: a flood at full speed through the real
// vrnserv (four `vrnctl trace` clients, 200,000 lines each, into their own
// files), with no follower and with three `vrnctl follow` attached that see
// every line. Prints the lines per second of each and the share lost.
//
//   vrn_follow_bench [LINES_PER_CLIENT]
//
// Runs in a scratch folder of its own; needs vrnserv and vrnctl on PATH (the
// build's bin folder).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int CLIENTS = 4;
constexpr int ROUNDS = 3;

std::string scratch;

int Sh(const std::string& command) { return system(command.c_str()); }

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool AllClosed(int round) {
  for (int c = 0; c < CLIENTS; ++c)
    if (Read(scratch + "/home/f" + std::to_string(round) + "-" + std::to_string(c) + ".trc").find("=== end") ==
        std::string::npos)
      return false;
  return true;
}

int Followers() {
  FILE* p = popen("vrnctl status 2>/dev/null | sed -n 's/^ *followers *//p'", "r");
  int n = -1;
  if (p && fscanf(p, "%d", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

// One flood; lines per second from the first send to the last footer.
double Flood(int round, long lines) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    const std::string file = "f" + std::to_string(round) + "-" + std::to_string(c) + ".trc";
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string cmd = "vrnctl trace --quiet --name flood" + std::to_string(c) + " --file " + scratch +
                              "/home/" + file + " < " + scratch + "/input";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    clients.push_back(pid);
  }
  for (pid_t pid : clients) waitpid(pid, nullptr, 0);
  while (!AllClosed(round)) usleep(1000);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return CLIENTS * lines / s;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? atol(argv[1]) : 200000;
  char dir[] = "/tmp/vrn-follow-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  scratch = dir;
  mkdir((scratch + "/home").c_str(), 0700);
  std::ofstream(scratch + "/home/footer.ftr") << "=== end ===\n";
  setenv("VRN_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
  setenv("VRN_SERV", (scratch + "/home").c_str(), 1);
  setenv("VRN_TONE_LOG", (scratch + "/tones").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Sh("seq 1 " + std::to_string(lines) + " > " + scratch + "/input");
  if (Sh("vrnctl trace --quiet start") != 0) return 1;

  double best[2] = {0, 0};
  int round = 0;
  for (int followers : {0, 3}) {
    std::vector<pid_t> running;
    for (int i = 0; i < followers; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execlp("sh", "sh", "-c", "exec vrnctl follow > /dev/null 2>&1", static_cast<char*>(nullptr));
        _exit(127);
      }
      running.push_back(pid);
    }
    while (Followers() != followers) usleep(10000);
    for (int r = 0; r < ROUNDS; ++r) {
      const double rate = Flood(round++, lines);
      if (rate > best[followers ? 1 : 0]) best[followers ? 1 : 0] = rate;
    }
    for (pid_t pid : running) kill(pid, SIGTERM);
    for (pid_t pid : running) waitpid(pid, nullptr, 0);
  }
  printf("flood of %d clients x %ld lines, best of %d\n", CLIENTS, lines, ROUNDS);
  printf("  no follower      %10.0f lines/s\n", best[0]);
  printf("  three followers  %10.0f lines/s\n", best[1]);
  printf("  cost of three    %9.1f %%\n", 100.0 * (1 - best[1] / best[0]));
  Sh("vrnctl stop --wait > /dev/null");
  Sh("rm -rf " + scratch);
  return 0;
}
