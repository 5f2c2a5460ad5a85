// What followers cost the server: a flood at full speed through the real
// vrnserv (four `vrnctl trace` clients, 200,000 lines each, into their own
// files), with no follower and with three `vrnctl follow` attached that see
// every line. Prints the lines per second of each and the share lost.
//
//   vrn_follow_bench [LINES_PER_CLIENT]
//
// Runs in a scratch folder of its own; needs vrnserv and vrnctl on PATH (the
// build's bin folder).
#include <ctype.h>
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

// The flood's lines a follower printed ("NAME (PID:TID) [TIME] > N"), and the
// lines its gap lines said it lost.
struct FollowerCount {
  long got = 0;
  long lost = 0;
};
FollowerCount CountFollowed(const std::string& path) {
  FollowerCount c;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long n = 0;
    if (line.compare(0, 5, "flood") == 0 && line.find("] > ") != std::string::npos &&
        isdigit(static_cast<unsigned char>(line[line.find("] > ") + 4]))) {
      ++c.got;
    } else if (sscanf(line.c_str(), "*** %ld lines were lost here", &n) == 1) {
      c.lost += n;
    }
  }
  return c;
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
  // The followers' round comes last: it ends with the server.
  for (int followers : {0, 3}) {
    std::vector<pid_t> running;
    for (int i = 0; i < followers; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string cmd = "exec vrnctl follow > " + scratch + "/follower" + std::to_string(i) + " 2>&1";
        execlp("sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      running.push_back(pid);
    }
    while (Followers() != followers) usleep(10000);
    for (int r = 0; r < ROUNDS; ++r) {
      const double rate = Flood(round++, lines);
      if (rate > best[followers ? 1 : 0]) best[followers ? 1 : 0] = rate;
    }
    // The followers end with the server, once they have had every line.
    if (!running.empty()) Sh("vrnctl stop --wait > /dev/null");
    for (pid_t pid : running) waitpid(pid, nullptr, 0);
  }
  printf("flood of %d clients x %ld lines, best of %d\n", CLIENTS, lines, ROUNDS);
  printf("  no follower      %10.0f lines/s\n", best[0]);
  printf("  three followers  %10.0f lines/s\n", best[1]);
  printf("  cost of three    %9.1f %%\n", 100.0 * (1 - best[1] / best[0]));
  const long flooded = static_cast<long>(ROUNDS) * CLIENTS * lines;
  for (int i = 0; i < 3; ++i) {
    const FollowerCount c = CountFollowed(scratch + "/follower" + std::to_string(i));
    printf("  follower %d got   %10ld of %ld flood lines, told of %ld lost\n", i + 1, c.got, flooded, c.lost);
  }
  Sh("vrnctl stop --wait > /dev/null");
  Sh("rm -rf " + scratch);
  return 0;
}
