// vrndemo: a sample test driver. The main thread and three workers each read a
// test script and trace every line they read; the scripts register the
// threads themselves with ":REGNAME". Usage: vrndemo MAIN-SCRIPT
// The workers read TEST2.SPT, TEST3.SPT and TEST4.SPT from the main script's
// directory.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "files.h"
#include "vrn.h"
#include "vrn_version.h"

namespace {

// A private event semaphore: posted stays posted.
class EventFlag {
 public:
  unsigned long Post() {
    std::lock_guard<std::mutex> hold(lock_);
    posted_ = true;
    changed_.notify_all();
    return 0;
  }
  unsigned long Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return posted_; });
    return 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool posted_ = false;
};

constexpr int SEMS = 6;
EventFlag* sems[SEMS];        // sem1 .. sem6
char scriptsDir[2 * 256 + 2];  // the main script's directory, with its "/"; "" for the current one

constexpr size_t WORKER_STACK = 256 * 1024;

void SleepMs(long ms) {
  timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Delivers the script's remaining lines, tracing each and pausing after it.
void TraceLines(ScriptFile* script, char* line, unsigned short rc) {
  while (rc == VRN_SCRIPT_OK) {
    VrnWriteTrace("Read string '%s' from script file TEST.SPT, result = %u", line, rc);
    SleepMs(1000);
    rc = VrnReadScriptLine(script, line);
  }
}

void* Worker(void* arg) {
  unsigned n = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
  VrnWriteTrace("Thread %d started, posted semaphore (%lu)", static_cast<int>(n),
                sems[n - 2]->Post());
  char name[16];
  snprintf(name, sizeof name, "TEST%u", n);
  char path[sizeof scriptsDir + sizeof name + 4];
  snprintf(path, sizeof path, "%s%s.SPT", scriptsDir, name);
  ScriptFile* script = VrnOpenScriptFile(path);
  if (script != nullptr) {
    VrnWriteTrace("Opened script file %s for thread %d", path, static_cast<int>(n));
    char line[VRN_SCRIPT_LINE_SIZE];
    TraceLines(script, line, VrnReadScriptLine(script, line));
    VrnCloseScript(script);
    VrnWriteTrace("Closed script file");
    VrnCloseTrace();
    VrnWriteTrace("Closed Trace file");
  }
  VrnDeRegister();
  VrnWriteTrace("Thread Terminates, cleared semaphore 'sem%u' (%lu)", n + 2, sems[n + 1]->Post());
  return nullptr;
}

bool StartWorker(unsigned n, pthread_t* thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, WORKER_STACK);
  int rc = pthread_create(thread, &attr, Worker, reinterpret_cast<void*>(static_cast<uintptr_t>(n)));
  pthread_attr_destroy(&attr);
  return rc == 0;
}

const char USAGE[] =
    "Usage: vrndemo MAIN-SCRIPT\n"
    "The sample test driver of " VRN_PRODUCT ": its main thread reads MAIN-SCRIPT and three\n"
    "workers read TEST2.SPT, TEST3.SPT and TEST4.SPT from the same folder; every\n"
    "line read is traced. The scripts register the threads (\":REGNAME\"), which\n"
    "starts the trace server vrnserv when none runs. Global tracing is on for the\n"
    "run. Sample scripts: share/varnel/samples of the installation\n"
    "(/usr/share/varnel/samples from the package).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a run; 1 without a script or when it cannot be opened\n"
    "(\"Something went seriously wrong !!\"); 4 when a worker cannot start.\n"
    "See vrndemo(1).\n";

// Why VrnInitTest gave no script, as one line for standard error.
void SayWhyNoScript(int argc, char* argv[]) {
  if (argc < 2) {
    fputs("vrndemo: no script given: vrndemo MAIN-SCRIPT (vrndemo --help says more)\n", stderr);
    return;
  }
  const char* path = argv[1];
  struct stat st;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const int error = errno;
  std::string why = fd < 0 ? strerror(error)
                  : fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "it is a folder"
                                                               : "it cannot be read";
  if (fd >= 0) close(fd);
  if (strncmp(path, "--", 2) == 0) why += "; vrndemo knows only the options --help and --version";
  fprintf(stderr, "vrndemo: the script %s cannot be opened: %s\n", path, why.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("vrndemo (%s) %s\n", VRN_PRODUCT, VRN_VERSION);
    return 0;
  }
  ScriptFile* script = VrnInitTest(argc, argv);
  if (script == nullptr) {
    printf("Something went seriously wrong !!");
    fflush(stdout);
    SayWhyNoScript(argc, argv);
    return 1;
  }
  static char line[VRN_SCRIPT_LINE_SIZE];
  // The commands at the top of the script (":REGNAME" and the like) are
  // carried out by this first read, before anything else happens.
  unsigned short rc = VrnReadScriptLine(script, line);

  char drive[256], dir[256], name[256], ext[256];
  FileParsePath(argv[1], drive, dir, name, ext, sizeof dir);
  snprintf(scriptsDir, sizeof scriptsDir, "%s%s", drive, dir);

  VrnDumpOnOff("TRUE");
  for (int i = 0; i < SEMS; ++i) {
    sems[i] = new EventFlag;
    VrnWriteTrace("NOTE - DosCreateEventSem sem%d returned %lu", i + 1, 0UL);
  }
  pthread_t workers[3];
  for (unsigned n = 2; n <= 4; ++n) {
    if (!StartWorker(n, &workers[n - 2])) {
      VrnWriteTrace(" failed to start thread %u..\n", n);
      return 4;
    }
  }
  for (int i = 0; i < 3; ++i) VrnWriteTrace("Wait for sem%d returned %lu", i + 1, sems[i]->Wait());

  TraceLines(script, line, rc);
  VrnCloseScript(script);
  VrnWriteTrace("Closed script file");
  VrnCloseTrace();
  VrnWriteTrace("Closed Trace file");
  VrnWriteTrace("NOTE - Waiting for semaphores");
  for (int i = 3; i < SEMS; ++i) {
    VrnWriteTrace("sem%d Cleared (%lu) -> Thread %d terminated", i + 1, sems[i]->Wait(), i - 1);
  }

  SleepMs(100);
  // A worker may still be sending its last line after its post.
  for (pthread_t& worker : workers) pthread_join(worker, nullptr);
  VrnWriteTrace("NOTE - Close Global Trace file");
  VrnDumpOnOff("FALSE");
  for (int i = 0; i < SEMS; ++i) {
    delete sems[i];
    sems[i] = nullptr;
    VrnWriteTrace("NOTE - DosCloseEventSem sem%d returned %lu", i + 1, 0UL);
  }
  VrnDumpClose();
  VrnStopProcess();
  return 0;
}
