// Helpers for the client library's tests: a folder and runtime directory of
// its own for each case, and checks of the library's process. The server is
// stood in for by receiver.h; client code runs in fresh forked processes
// (forked_child.h), since the library's state is per process and the test
// process itself never calls the library.
#ifndef VRN_TESTS_CLIENT_HARNESS_H
#define VRN_TESTS_CLIENT_HARNESS_H

#include <string>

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

// Waits up to `ms` for `path` to exist.
bool WaitForFile(const std::string& path, int ms);

// Local wall clock in seconds since the epoch, for comparing stamps.
long long NowSeconds();

// The count of the library's report of lost lines in `text` (a request's text
// or a whole trace file line): "*** N trace line(s) of this process was/were
// lost ..."; -1 when `text` is no such report.
long long ReportedLostLines(const std::string& text);

#endif  // VRN_TESTS_CLIENT_HARNESS_H
