/*
 * Turns samples of the server's threads into named loads. An idle sample supplies the names, with
 * unnamed threads recognised by their start order and the system call they rest in; two later
 * samples supply the CPU time in between. The idle sample must therefore be taken before any load,
 * and the tid links the three samples.
 */
#include "server_threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>

namespace {

bool WaitsForInput(long call) {
  return call == SYS_poll || call == SYS_ppoll || call == SYS_recvmsg || call == SYS_recvmmsg ||
         call == SYS_epoll_wait || call == SYS_epoll_pwait;
}

// The threads that carry the program's name, other than the main thread, in start order.
std::vector<const ThreadSample*> Unnamed(pid_t pid, const std::vector<ThreadSample>& sample) {
  std::string program;
  for (const ThreadSample& t : sample) {
    if (t.tid == pid) program = t.comm;
  }
  std::vector<const ThreadSample*> unnamed;
  for (const ThreadSample& t : sample) {
    if (t.tid != pid && t.comm == program) unnamed.push_back(&t);
  }
  return unnamed;
}

// Dispatcher and sync thread wait on their condition, the reader on the socket.
bool LikeTodaysServer(const std::vector<const ThreadSample*>& unnamed) {
  // Depends on the start order kept by SampleThreads. A thread caught running shows -1 and makes
  // the match fail, which SampleIdleServer answers by sampling again.
  return unnamed.size() == 3 && unnamed[0]->syscall == SYS_futex &&
         WaitsForInput(unnamed[1]->syscall) && unnamed[2]->syscall == SYS_futex;
}

std::map<pid_t, std::string> NameThreads(pid_t pid, const std::vector<ThreadSample>& idle) {
  std::map<pid_t, std::string> names;
  for (const ThreadSample& t : idle) names[t.tid] = t.tid == pid ? "window" : t.comm;
  const std::vector<const ThreadSample*> unnamed = Unnamed(pid, idle);
  const bool todays = LikeTodaysServer(unnamed);
  static const char* const roles[] = {"dispatcher*", "reader*", "sync*"};
  for (size_t i = 0; i < unnamed.size(); ++i)
    names[unnamed[i]->tid] = todays ? roles[i] : "unnamed-" + std::to_string(i + 1) + "*";
  return names;
}

}  // namespace

std::vector<ThreadSample> SampleIdleServer(pid_t pid) {
  std::vector<ThreadSample> sample = SampleThreads(pid);
  // A server that names its threads needs no second look.
  for (int i = 0; i < 20 && !Unnamed(pid, sample).empty() && !LikeTodaysServer(Unnamed(pid, sample));
       ++i) {
    usleep(10000);
    sample = SampleThreads(pid);
  }
  return sample;
}

std::vector<ThreadLoad> ThreadLoads(pid_t pid, const std::vector<ThreadSample>& idle,
                                    const std::vector<ThreadSample>& before,
                                    const std::vector<ThreadSample>& after, double wallNs) {
  std::map<pid_t, std::string> names = NameThreads(pid, idle);
  std::map<pid_t, std::string> idleIn;
  for (const ThreadSample& t : idle) idleIn[t.tid] = SyscallName(t.syscall);
  std::map<pid_t, uint64_t> start;
  for (const ThreadSample& t : before) start[t.tid] = t.cpuNs;
  std::vector<ThreadLoad> loads;
  // The last sample decides which threads are listed: one that ended before it is missing, and one
  // that appeared after the idle sample is called "new-" plus its tid.
  for (const ThreadSample& t : after) {
    ThreadLoad l;
    l.tid = t.tid;
    auto n = names.find(t.tid);
    l.name = n != names.end() ? n->second : "new-" + std::to_string(t.tid);
    auto w = idleIn.find(t.tid);
    l.idleIn = w != idleIn.end() ? w->second : "-";
    auto s = start.find(t.tid);
    // A thread without an earlier figure counts from 0, and so does one whose earlier figure is
    // larger, which would wrap the unsigned difference. Going from 1.0 s to 2.5 s of CPU time
    // within 3 s of wall time gives 0.5 cores.
    uint64_t used = t.cpuNs - (s != start.end() && s->second <= t.cpuNs ? s->second : 0);
    l.cores = wallNs > 0 ? static_cast<double>(used) / wallNs : 0;
    loads.push_back(l);
  }
  return loads;
}

double TotalCores(const std::vector<ThreadLoad>& loads) {
  double sum = 0;
  for (const ThreadLoad& l : loads) sum += l.cores;
  return sum;
}

// Each line repeats the key of the run's R line, so the two can be joined.
void PrintThreadLoads(FILE* out, const std::string& key, const std::vector<ThreadLoad>& loads) {
  for (const ThreadLoad& l : loads) {
    fprintf(out, "T\t%s\tthread=%s\ttid=%d\tidle_in=%s\tcores=%.3f\n", key.c_str(), l.name.c_str(),
            static_cast<int>(l.tid), l.idleIn.c_str(), l.cores);
  }
}
