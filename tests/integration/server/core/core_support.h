// Shared by the server core's integration tests: their settings, client
// processes, requests sent from the test and the wait for them. The window
// fake, the settings builder and the resource strings are tests/support's.
#ifndef VRN_TESTS_CORE_SUPPORT_H
#define VRN_TESTS_CORE_SUPPORT_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "recording_window.h"
#include "settings.h"
#include "test_files.h"
#include "test_resources.h"
#include "test_settings.h"

// Settings for the core's integration tests: TestSettings() with lines of
// unregistered senders in the global file, no fallback to thread 1 and no
// source-change marks unless a test asks for them.
ServerSettings CoreSettings();

// One run of the test client (tests/integration/core/core_client.cpp).
struct ClientRun {
  pid_t pid = 0;
  std::map<int, unsigned> tids;  // thread number -> kernel thread id
  int status = -1;               // exit status
};
ClientRun RunClient(const std::vector<std::string>& args);
// Starts the client without waiting; Finish collects it.
ClientRun StartClient(const std::vector<std::string>& args, int* stdoutFd);
void FinishClient(ClientRun* run, int stdoutFd);
std::string ClientPath();

// Waits until the dispatcher's queue can be opened. False after 10 seconds.
bool WaitForQueue();

// Sends one record from this process (pid of the test, tid of the caller).
bool SendFromTest(uint32_t code, const std::string& text);
// Sends a trace text from the test and waits until the dispatcher has shown
// it: everything queued before it has been handled.
bool Drain(RecordingWindow& w, const std::string& marker = "drain");
// Waits until the window has been given a line that contains `part`. False
// after `seconds`.
bool WaitForLine(RecordingWindow& w, const std::string& part, int seconds = 120);
// A file name for a client's "wait=FILE" in the home directory, and the
// release of that client.
std::string Gate(const std::string& name);
void Release(const std::string& gate);

#endif  // VRN_TESTS_CORE_SUPPORT_H
