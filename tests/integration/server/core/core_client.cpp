// A test client: carries out its arguments in order, each on a numbered
// thread of its own, through the client library (and raw records for codes the
// library does not send). Prints "thread N TID" the first time thread N acts.
//
//   @N              the following actions run on thread N (0 is the first)
//   reg=NAME        VrnRegisterProcess     trace=TEXT   VrnWriteString
//   open=FILE       VrnOpenTrace rewrite   append=FILE  VrnOpenTrace append
//   close           VrnCloseTrace          on=TEXT      VrnTraceOnOff
//   appendflag=TEXT VrnAppendOnOff         dump=TEXT    VrnDumpOnOff
//   dumpclose       VrnDumpClose           dereg        VrnDeRegister
//   stop            VrnStopProcess         sleep=MS     pause
//   raw=CODE:TEXT   one record with this code, sent with the queue directly
//                   (a client with raw records keeps its library on the queue
//                   too, VRN_TRANSPORT=socket: the order between the two
//                   holds only on one transport)
//   flood=T,N,FILE  T threads each register, open FILE.<i> and send N lines
//                   "<pid>:<i>:<n>", then close their file
//   leave=T,N,FILE  the same, but the files are left open (a crash follows)
//   many=N,PREFIX   N messages "PREFIX<n>"; exit code 3 if a send failed
//   wait=FILE       wait until FILE exists (at most 120 seconds)
//   churn=S,N,FILE  for S seconds, pairs of threads register as "C<i>", open
//                   FILE.<i>, send N lines "churn <pid>:<i>:<n>" a millisecond
//                   apart, close it and deregister; prints "churned COUNT"
//   exit=CODE       end the process with this code
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "queue.h"
#include "vrn.h"
#include "vrn_protocol.h"

namespace {

// A thread that runs one job at a time, handed over by the main thread.
struct Worker {
  std::mutex lock;
  std::condition_variable cond;
  std::function<void()> job;
  bool done = true;
  bool quit = false;
  std::thread thread;
};

void WorkerMain(Worker* w, int number) {
  printf("thread %d %d\n", number, static_cast<int>(gettid()));
  fflush(stdout);
  std::unique_lock<std::mutex> guard(w->lock);
  for (;;) {
    w->cond.wait(guard, [w] { return !w->done || w->quit; });
    if (w->quit) return;
    guard.unlock();
    w->job();
    guard.lock();
    w->done = true;
    w->cond.notify_all();
  }
}

void RunOn(Worker* w, std::function<void()> job) {
  std::unique_lock<std::mutex> guard(w->lock);
  w->job = std::move(job);
  w->done = false;
  w->cond.notify_all();
  w->cond.wait(guard, [w] { return w->done; });
}

void SendRaw(uint32_t code, const std::string& text) {
  static QueueClient client;
  if (client.fd < 0 && QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) {
    fprintf(stderr, "core_client: no queue\n");
    exit(2);
  }
  TraceRequest request;
  memset(&request, 0, sizeof request);
  request.tid = static_cast<uint32_t>(gettid());
  strncpy(request.text, text.c_str(), VRN_TEXT_MAX);
  if (QueueWrite(&client, code, &request, sizeof request) != QUEUE_OK) {
    fprintf(stderr, "core_client: write failed\n");
    exit(2);
  }
}

void Flood(int threads, int lines, const std::string& file, bool close) {
  std::vector<std::thread> all;
  for (int i = 0; i < threads; ++i) {
    all.emplace_back([=] {
      char text[64];
      snprintf(text, sizeof text, "F%d", i);
      VrnRegisterProcess(text);
      VrnOpenTrace((file + "." + std::to_string(i)).c_str(), 0);
      for (int n = 0; n < lines; ++n) {
        snprintf(text, sizeof text, "%d:%d:%d", static_cast<int>(getpid()), i, n);
        while (!VrnWriteString(text)) {
          // A send that timed out is lost: try it again so the count holds.
          usleep(1000);
        }
      }
      if (close) VrnCloseTrace();
    });
  }
  for (auto& t : all) t.join();
}

void WaitForFile(const std::string& file) {
  for (int i = 0; i < 12000 && access(file.c_str(), F_OK) != 0; ++i) usleep(10000);
}

void Churn(int seconds, int lines, const std::string& file) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int count = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Two at a time, so that the list holds more than one of them.
    std::vector<std::thread> pair;
    for (int k = 0; k < 2; ++k, ++count) {
      pair.emplace_back([=] {
        char text[64];
        snprintf(text, sizeof text, "C%d", count);
        VrnRegisterProcess(text);
        VrnOpenTrace((file + "." + std::to_string(count)).c_str(), 0);
        for (int n = 0; n < lines; ++n) {
          snprintf(text, sizeof text, "churn %d:%d:%d", static_cast<int>(getpid()), count, n);
          while (!VrnWriteString(text)) usleep(1000);
          usleep(1000);  // long enough for the window to act on it
        }
        VrnCloseTrace();
        VrnDeRegister();
      });
    }
    for (std::thread& t : pair) t.join();
  }
  printf("churned %d\n", count);
  fflush(stdout);
}

void Act(const std::string& action) {
  size_t eq = action.find('=');
  std::string verb = action.substr(0, eq);
  std::string arg = eq == std::string::npos ? "" : action.substr(eq + 1);
  if (verb == "reg") VrnRegisterProcess(arg.c_str());
  else if (verb == "trace") VrnWriteString(arg.c_str());
  else if (verb == "open") VrnOpenTrace(arg.c_str(), 0);
  else if (verb == "append") VrnOpenTrace(arg.c_str(), 1);
  else if (verb == "close") VrnCloseTrace();
  else if (verb == "on") VrnTraceOnOff(arg.c_str());
  else if (verb == "appendflag") VrnAppendOnOff(arg.c_str());
  else if (verb == "dump") VrnDumpOnOff(arg.c_str());
  else if (verb == "dumpclose") VrnDumpClose();
  else if (verb == "dereg") VrnDeRegister();
  else if (verb == "stop") VrnStopProcess();
  else if (verb == "sleep") usleep(static_cast<useconds_t>(atoi(arg.c_str())) * 1000);
  else if (verb == "wait") WaitForFile(arg);
  else if (verb == "exit") {
    fflush(stdout);
    _exit(atoi(arg.c_str()));
  } else if (verb == "raw") {
    size_t colon = arg.find(':');
    SendRaw(static_cast<uint32_t>(strtoul(arg.c_str(), nullptr, 10)),
            colon == std::string::npos ? "" : arg.substr(colon + 1));
  } else if (verb == "many") {
    int count = 0;
    char prefix[256] = "";
    if (sscanf(arg.c_str(), "%d,%255s", &count, prefix) != 2) exit(2);
    for (int n = 0; n < count; ++n) {
      if (!VrnWriteString((std::string(prefix) + std::to_string(n)).c_str())) {
        fflush(stdout);
        _exit(3);
      }
    }
  } else if (verb == "churn") {
    int seconds = 0, lines = 0;
    char file[512] = "";
    if (sscanf(arg.c_str(), "%d,%d,%511s", &seconds, &lines, file) != 3) exit(2);
    Churn(seconds, lines, file);
  } else if (verb == "flood" || verb == "leave") {
    int threads = 0, lines = 0;
    char file[512] = "";
    if (sscanf(arg.c_str(), "%d,%d,%511s", &threads, &lines, file) != 3) exit(2);
    Flood(threads, lines, file, verb == "flood");
  } else {
    fprintf(stderr, "core_client: unknown action %s\n", action.c_str());
    exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "raw=", 4) == 0) setenv("VRN_TRANSPORT", "socket", 1);
  }
  std::map<int, Worker*> workers;
  Worker* current = nullptr;
  auto Select = [&](int n) {
    Worker*& w = workers[n];
    if (!w) {
      w = new Worker;
      w->thread = std::thread(WorkerMain, w, n);
    }
    current = w;
  };
  Select(0);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a[0] == '@') {
      Select(atoi(a.c_str() + 1));
      continue;
    }
    RunOn(current, [a] { Act(a); });
  }
  for (auto& [n, w] : workers) {
    {
      std::lock_guard<std::mutex> guard(w->lock);
      w->quit = true;
    }
    w->cond.notify_all();
    w->thread.join();
    delete w;
  }
  return 0;
}
