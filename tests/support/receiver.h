// The stand-in for the trace server in tests: vrn_test_receiver
// (test_receiver.cpp), run as a child of the test. It owns the server queue of
// the test's runtime directory (and, when asked, the ready semaphore) and
// keeps every element it reads, in order, in a dump file below the test's
// folder. Its readiness and each marker come back as lines on a pipe, so that
// a test waits for what the receiver says, never for a time.
#ifndef VRN_TESTS_RECEIVER_H
#define VRN_TESTS_RECEIVER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "vrn_protocol.h"

// One element as the receiver read it.
struct Received {
  uint32_t code = 0;
  pid_t pid = 0;        // the writer's, as the kernel gave it
  uint32_t length = 0;  // data bytes after the request word, as sent
  std::vector<unsigned char> data;  // the first VRN_REQUEST_SIZE of them at most
  // The record's thread id and its text up to the NUL, when the data reaches
  // them; 0 and "" otherwise.
  uint32_t tid = 0;
  std::string text;
};

// The record's fields; zero where the data is shorter.
TraceRequest RecordOf(const Received& r);

// One receiver started by this process. Not copyable; when it goes, a
// receiver that still runs is killed.
struct Receiver {
  pid_t pid = -1;        // while it runs
  int events = -1;       // its standard output
  int dump = -1;         // its dump file, read up to `dumpRead` so far
  off_t dumpRead = 0;
  uint32_t markers = 0;  // markers sent so far
  std::string pending;   // output read but not yet taken as a line

  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();
};

// Arguments for a receiver that VrnInitProcess takes for a running server: it
// opens the ready semaphore (or creates it) and posts it.
extern const std::vector<std::string> RECEIVER_AS_SERVER;

// Starts a receiver with `args` added (test_receiver.cpp lists them; with
// none it takes the queue only) and waits until it reads its queue (with
// --no-queue: until it holds the semaphore). A receiver that `r` ran before
// is killed first. False when it did not come up within 20 s. The receiver
// ends by itself when the thread that started it ends.
bool StartReceiver(Receiver* r, const std::vector<std::string>& args = {});

// The elements that arrived since the last CollectReceived (or the start), in
// order; every element whose send returned before this call is among them.
// Also after the receiver ended by itself (on RQ_STOP_SERVER, which it keeps).
std::vector<Received> CollectReceived(Receiver* r);

// CollectReceived, then ends the receiver and waits for its end: once it
// returns, nobody reads the queue.
std::vector<Received> StopReceiver(Receiver* r);

// Ends the receiver with SIGKILL, as a crash would, and reaps it; what it
// read is not looked at. Its socket file stays behind.
void KillReceiver(Receiver* r);

// The receiver program, for a test that has it started by another program.
std::string ReceiverProgram();

// The elements of a dump file that a receiver has finished (--out); waits up
// to `waitMs` for the file to appear.
std::vector<Received> ReadDump(const std::string& path, int waitMs = 20000);

// Writes one element straight to the queue (not through the library): true
// when queued.
bool RawSend(uint32_t code, const void* data, size_t length);

// The texts of the elements with `code`, in order.
std::vector<std::string> TextsOf(const std::vector<Received>& all, uint32_t code);

#endif  // VRN_TESTS_RECEIVER_H
