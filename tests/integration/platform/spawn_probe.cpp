// Started by the detached-start test: writes what it found about itself to the
// file named by its first argument (through a rename, so that the file appears
// whole).
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Gathers the process's ids, open descriptors, blocked signals, SIGUSR1 handling, standard streams
// and arguments into one string, and only then writes it out. The descriptors are listed before
// the report file is opened, so that file is not among them. Each early exit has its own code,
// from 2 to 5.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string out = "pid " + std::to_string(getpid()) + "\nppid " + std::to_string(getppid()) +
                    "\nsid " + std::to_string(getsid(0)) + "\nfds";
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return 3;
  while (dirent* e = readdir(d)) {
    // Reading the directory itself takes a descriptor, which is left out together with "." and
    // "..".
    if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
    out += std::string(" ") + e->d_name;
  }
  closedir(d);
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  int blocked = 0;
  // Comparing with 1 keeps an error result of -1 out of the count.
  for (int s = 1; s < NSIG; ++s) blocked += sigismember(&mask, s) == 1;
  struct sigaction sa;
  sigaction(SIGUSR1, nullptr, &sa);
  struct stat null, in, outStat, err;
  stat("/dev/null", &null);
  fstat(0, &in);
  fstat(1, &outStat);
  fstat(2, &err);
  // st_rdev is the device a node stands for, so a stream on /dev/null matches however it was
  // opened.
  out += "\nblocked " + std::to_string(blocked) +
         "\nusr1 " + (sa.sa_handler == SIG_DFL ? "default" : "changed") +
         "\nstdin " + (in.st_rdev == null.st_rdev ? "null" : "other") +
         "\nstdout " + (outStat.st_rdev == null.st_rdev ? "null" : "other") +
         "\nstderr " + (err.st_rdev == null.st_rdev ? "null" : "other") +
         "\nargs";
  // With the bar between them, "two words" and "x" give "two words|x", distinct from three
  // arguments.
  for (int i = 2; i < argc; ++i) out += std::string(i == 2 ? " " : "|") + argv[i];
  out += "\n";
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (f == nullptr) return 4;
  fputs(out.c_str(), f);
  fclose(f);
  return rename(tmp.c_str(), argv[1]) == 0 ? 0 : 5;
}
