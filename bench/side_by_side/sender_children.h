// Sending processes: this program started again as "senders", with N threads
// that each register under their own name, open their own trace file
// ("<name>.trc" in the server's home), wait for the go, send their lines with
// VrnWriteTrace and VrnWriteString in turn, and close their file.
//
// The parent holds three pipes per group of children: each thread writes one
// byte to "ready" once its file is open; closing "go" starts every thread at
// once; closing "stop" ends the threads of an open-ended flood.
#ifndef VRN_BENCH_SENDER_CHILDREN_H
#define VRN_BENCH_SENDER_CHILDREN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// The child's side: `argv` after "senders". Returns the exit status.
// Prints "SENT<TAB>name=count..." and "FAILED<TAB>n" (VrnWriteString FALSE).
int SendersMain(int argc, char** argv);

struct SenderGroup {
  std::vector<pid_t> children;
  std::vector<int> outputs;     // read ends of the children's standard output
  int readyRead = -1;
  int goWrite = -1;
  int stopWrite = -1;
  int threads = 0;              // ready bytes to expect
};

// Starts `processes` children of `threadsEach` threads; sender names are
// `tag` and a running number from 0. `lines` per thread, or open-ended until
// StopSenders when `lines` < 0. False when a child cannot be started.
bool StartSenders(SenderGroup* group, char tag, int processes, int threadsEach, long lines);

// Waits until every thread has its trace file open (up to 30 s).
bool AwaitReady(SenderGroup* group);

// Lets every thread send.
void Go(SenderGroup* group);

// Ends an open-ended flood.
void StopSenders(SenderGroup* group);

// Waits for the children; fills `sent` (name → lines sent) and `failedSends`.
// False when a child failed.
bool ReapSenders(SenderGroup* group, std::map<std::string, long>* sent, long* failedSends);

#endif  // VRN_BENCH_SENDER_CHILDREN_H
