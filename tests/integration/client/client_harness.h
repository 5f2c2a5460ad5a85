// Helpers for the client library's tests: a vrn_test_receiver standing in
// for the server, its dump read back, raw queue writes, and client code run
// in a fresh forked process (the library's state is per process, so the test
// process itself never calls the library).
#ifndef VRN_TESTS_CLIENT_HARNESS_H
#define VRN_TESTS_CLIENT_HARNESS_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "forked_child.h"  // client code runs in forked children (RunInChild, CHILD_CHECK)
#include "test_files.h"
#include "vrn_protocol.h"

// One element as the receiver read it.
struct Element {
  uint32_t code = 0;
  pid_t pid = 0;
  uint32_t length = 0;
  std::vector<unsigned char> data;  // the element's bytes after the request word

  // The record's fields (valid when length == VRN_REQUEST_SIZE).
  TraceRequest Record() const;
  std::string Text() const;  // text up to its NUL
};

struct Receiver {
  pid_t pid = -1;
  std::string dumpPath;
  std::string readyPath;
};

// Gives the test case a fresh, empty folder of its own below VRN_TEST_DIR, with its own
// runtime directory (VRN_RUNTIME_DIR) and tone log (VRN_TONE_LOG), and PATH
// as the test started. Call first in each case.
void BeginCase(const std::string& name);

// The case's folder (VRN_TEST_DIR before BeginCase), and a path inside it.
std::string TestDir();
std::string TestPath(const std::string& name);

// Path of the vrn_test_receiver program.
std::string ReceiverProgram();

// Starts a receiver as a child of this process with `args` added, and waits
// until it reads its queue (or holds its semaphore with --no-queue). `tag`
// names its files in the test folder. False when it did not come up in 20 s.
bool StartReceiver(Receiver* r, const std::string& tag, const std::vector<std::string>& args = {});

// Sends RQ_STOP_SERVER through the queue, waits for the receiver to end and
// returns the elements it read, in order. Elements sent before the call
// (whose send returned) are all in it.
std::vector<Element> StopReceiver(Receiver* r);

// Reads a dump file; waits up to `waitMs` for it to appear.
std::vector<Element> ReadDump(const std::string& path, int waitMs = 20000);

// Writes one element straight to the queue (no library): true when queued.
bool RawSend(uint32_t code, const void* data, size_t length);

// Number of open descriptors of this process.
int OpenDescriptorCount();

// Waits up to `ms` for `path` to exist.
bool WaitForFile(const std::string& path, int ms);

// Local wall clock in seconds since the epoch, for comparing stamps.
long long NowSeconds();

// The count of the library's report of lost lines in `text` (a request's text
// or a whole trace file line): "*** N trace line(s) of this process was/were
// lost ..."; -1 when `text` is no such report.
long long ReportedLostLines(const std::string& text);

#endif  // VRN_TESTS_CLIENT_HARNESS_H
