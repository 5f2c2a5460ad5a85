// A sender whose server is killed in the middle of its lines and which then
// ends, for the cases of a process that ends while no server reads its
// region. Every step waits for the test through files in DIR:
//   region_end_sender DIR NAME MODE BEFORE AFTER
// registers as NAME and opens NAME.trc, sends "NAME i" for i < BEFORE,
// creates DIR/NAME.half (holding "region" when the server took the region,
// "socket" when it did not) and waits for DIR/NAME.killed; sends the AFTER lines
// that follow, writes the count of FALSE results to DIR/NAME.sent and waits
// for DIR/NAME.end; then ends: MODE "stop" calls VrnStopProcess and returns
// from main, "exit" returns from main, "exit-thread" returns from main while
// a second thread is still sending. Standard error goes to DIR/NAME.err.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "client_harness.h"
#include "vrn.h"

namespace {

// A process whose region a server took watches that server by a pidfd.
bool RegionTaken() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[64] = "";
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == "anon_inode:[pidfd]") found = true;
  }
  closedir(d);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  const std::string name = argv[2];
  const std::string mode = argv[3];
  const int before = atoi(argv[4]);
  const int after = atoi(argv[5]);
  const int err = open((dir + name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0 || dup2(err, STDERR_FILENO) < 0) return 3;
  close(err);

  if (VrnRegisterProcess(name.c_str()) != TRUE || VrnOpenTrace((name + ".trc").c_str(), FALSE) != TRUE) return 4;
  int failed = 0;
  for (int i = 0; i < before + after; ++i) {
    if (i == before) {
      WriteFile(dir + name + ".half", RegionTaken() ? "region" : "socket");
      if (!WaitForFile(dir + name + ".killed", 60000)) return 5;
    }
    failed += VrnWriteString((name + " " + std::to_string(i)).c_str()) != TRUE;
  }
  WriteFile(dir + name + ".sent", std::to_string(failed) + "\n");
  if (!WaitForFile(dir + name + ".end", 60000)) return 6;
  if (mode == "stop" && VrnStopProcess() == VRN_STOP_NOT_CONNECTED) return 7;
  if (mode == "exit-thread") {
    // Still sending while the process ends: the end does not wait for it.
    std::thread([] {
      for (int i = 0;; ++i) VrnWriteString(("late " + std::to_string(i)).c_str());
    }).detach();
  }
  return 0;
}
