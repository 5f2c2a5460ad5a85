// Helpers for the client library's tests: a folder and runtime directory of
// its own for each case, and checks of the library's process. The server is
// stood in for by receiver.h; client code runs in fresh forked processes
// (forked_child.h), since the library's state is per process and the test
// process itself never calls the library.
#ifndef VRN_TESTS_CLIENT_HARNESS_H
#define VRN_TESTS_CLIENT_HARNESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "forked_child.h"
#include "receiver.h"
#include "test_files.h"
#include "vrn_protocol.h"

// Gives the test case a fresh, empty folder of its own below VRN_TEST_DIR, with its own
// runtime directory (VRN_RUNTIME_DIR) and tone log (VRN_TONE_LOG), and PATH
// as the test started. Call first in each case.
void BeginCase(const std::string& name);

// The case's folder (VRN_TEST_DIR before BeginCase), and a path inside it.
std::string TestDir();
std::string TestPath(const std::string& name);

// Makes this process the reaper of every process that its children start,
// detached ones included (a server that the library starts): they become its
// children when their parents end.
bool AdoptDescendants();
// After AdoptDescendants: waits until every child of this process has ended,
// and reaps them. Then every program that a child started has run to its
// end. Only for a test that has no child of its own left that it still needs.
void AwaitAllChildren();

// Holds forked children back until the test lets them all go at the same
// moment: a pipe whose write end only the test keeps, so that its closing
// wakes every child at once.
struct StartGate {
  int readFd = -1;
  int writeFd = -1;
};
bool MakeStartGate(StartGate* gate);
// In a forked child: waits until the test opens the gate. False when the
// gate was never made.
bool WaitAtGate(StartGate* gate);
// In the test, after forking the children: lets them go.
void OpenGate(StartGate* gate);

// Number of open descriptors of this process.
int OpenDescriptorCount();

// The transport the case runs with: every client test runs once with the
// region (the default) and once with VRN_TRANSPORT=socket.
bool RegionTransport();
// Descriptors that a connected process holds for its connection: the
// queue's; with the region also the region's memfd and eventfd and the
// server's pidfd. Those three the region keeps after VrnStopProcess
// (RegionDescriptors), for the process's life.
int ConnectionDescriptors();
int RegionDescriptors();

// The real server of the case's runtime directory: its pid, as the queue's
// lock file holds it; 0 when none, or when that pid is no longer a process of
// this runtime directory (the server has ended and the number may belong to
// anybody).
pid_t ServerPid();
// Starts vrnserv (from PATH) for the case's runtime directory and VRN_SERV,
// a child of this process, its standard error into `logPath`, and waits until
// it is ready. Its pid, or -1 when it did not come up within 30 s.
pid_t StartServerProcess(const std::string& logPath);
// Stops it through its queue and reaps it (killed when it has not ended
// within 10 s). Harmless for -1.
void StopServerProcess(pid_t pid);

// The message of a trace file line ("NAME (PID:TID) [TIME] > MESSAGE" by the
// default template), "" for other lines; and its pid, 0 for other lines.
std::string MessageOf(const std::string& line);
pid_t PidOf(const std::string& line);
// The messages of a file's trace lines, in order.
std::vector<std::string> MessagesOf(const std::string& path);

// Waits up to `ms` for `path` to exist.
bool WaitForFile(const std::string& path, int ms);

// Local wall clock in seconds since the epoch, for comparing stamps.
long long NowSeconds();

// The count of the library's report of lost lines in `text` (a request's text
// or a whole trace file line): "*** N trace line(s) of this process was/were
// lost ..."; -1 when `text` is no such report.
long long ReportedLostLines(const std::string& text);

#endif  // VRN_TESTS_CLIENT_HARNESS_H
