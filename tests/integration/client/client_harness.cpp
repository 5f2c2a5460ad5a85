/*
 * Runs one receiver per test as a child process and turns what it wrote into elements that a test
 * can compare. BeginCase comes first, because it sets the folder from which TestPath builds the
 * dump and ready paths. StartReceiver then polls for the ready file, RawSend opens and closes the
 * queue for a single element, and StopReceiver sends the stop request, reaps the child and parses
 * the dump. The case folder and the first PATH seen are kept for the whole process.
 */
#include "client_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "queue.h"
#include "receiver_dump.h"
#include "scratch_dir.h"

TraceRequest Element::Record() const {
  TraceRequest rq{};
  // The copy is bounded by both sizes: a shorter element leaves the remaining fields zero, a
  // longer one is cut.
  memcpy(&rq, data.data(), data.size() < sizeof rq ? data.size() : sizeof rq);
  return rq;
}

std::string Element::Text() const {
  TraceRequest rq = Record();
  // Text that fills the whole field has no NUL, so the search stops at the field's size.
  return std::string(rq.text, strnlen(rq.text, sizeof rq.text));
}

namespace {
std::string gCaseDir;
std::string gStartPath;
}  // namespace

void BeginCase(const std::string& name) {
  // Emptied first, so that a repeated run starts from nothing.
  gCaseDir = ScratchDir(name);
  if (!gCaseDir.empty()) gCaseDir.pop_back();
  setenv("VRN_RUNTIME_DIR", (gCaseDir + "/run").c_str(), 1);
  setenv("VRN_TONE_LOG", (gCaseDir + "/tones.log").c_str(), 1);
  const char* path = getenv("PATH");
  // Saved on the first call only, so a folder that one case puts in front of PATH is gone in the
  // next.
  if (gStartPath.empty() && path != nullptr) gStartPath = path;
  setenv("PATH", gStartPath.c_str(), 1);
}

std::string TestDir() {
  if (!gCaseDir.empty()) return gCaseDir;
  const char* dir = getenv("VRN_TEST_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::string TestPath(const std::string& name) { return TestDir() + "/" + name; }

std::string ReceiverProgram() { return VRN_TEST_RECEIVER; }

bool WaitForFile(const std::string& path, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

bool StartReceiver(Receiver* r, const std::string& tag, const std::vector<std::string>& args) {
  r->dumpPath = TestPath(tag + ".dump");
  r->readyPath = TestPath(tag + ".ready");
  // Files left under the same tag would end the wait below before the new child is ready.
  unlink(r->dumpPath.c_str());
  unlink(r->readyPath.c_str());
  std::vector<std::string> all = {ReceiverProgram(), "--out", r->dumpPath, "--ready", r->readyPath};
  all.insert(all.end(), args.begin(), args.end());
  r->pid = StartChild(all);
  if (r->pid < 0) return false;
  for (int waited = 0; waited < 20000; waited += 10) {
    if (access(r->readyPath.c_str(), F_OK) == 0) return true;
    int status = 0;
    if (waitpid(r->pid, &status, WNOHANG) == r->pid) {
      // The child has ended and is reaped here; -1 keeps StopReceiver from waiting for it again.
      r->pid = -1;
      return false;
    }
    usleep(10000);
  }
  return false;
}

std::vector<Element> StopReceiver(Receiver* r) {
  RawSend(RQ_STOP_SERVER, nullptr, 0);
  if (r->pid > 0) {
    int status = 0;
    waitpid(r->pid, &status, 0);
    r->pid = -1;
  }
  return ReadDump(r->dumpPath, 5000);
}

std::vector<Element> ReadDump(const std::string& path, int waitMs) {
  std::vector<Element> out;
  if (!WaitForFile(path, waitMs)) return out;
  std::ifstream in(path, std::ios::binary);
  DumpHeader h{};
  while (in.read(reinterpret_cast<char*>(&h), sizeof h)) {
    Element e;
    e.code = h.code;
    e.pid = h.pid;
    e.length = h.length;
    // The header keeps the length as sent, but at most VRN_REQUEST_SIZE bytes follow it, so length
    // can exceed data.size().
    size_t stored = h.length < VRN_REQUEST_SIZE ? h.length : VRN_REQUEST_SIZE;
    e.data.resize(stored);
    // An element whose bytes are cut short is dropped, and those before it are kept.
    if (stored > 0 && !in.read(reinterpret_cast<char*>(e.data.data()), stored)) break;
    out.push_back(std::move(e));
  }
  return out;
}

bool RawSend(uint32_t code, const void* data, size_t length) {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  bool ok = QueueWrite(&q, code, data, length) == QUEUE_OK;
  QueueClose(&q);
  return ok;
}

// From the same clock as the library's stamps: time() reads a coarser one
// that can still show the last second for a few milliseconds.
long long NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec);
}

long long ReportedLostLines(const std::string& text) {
  static const std::regex report(
      R"(\*\*\* ([0-9]+) trace lines? of this process (was|were) lost (at|between) [0-9]{4}-[0-9]{2}-[0-9]{2} )"
      R"([0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}(| and this line): the trace server did not take (it|them) \*\*\*$)");
  std::smatch m;
  // A search, not a full match, so a file line's prefix may precede the report.
  if (!std::regex_search(text, m, report)) return -1;
  return std::stoll(m[1].str());
}

int OpenDescriptorCount() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++n;
  }
  return n;
}
