#include "server_threads.h"

#include <sys/syscall.h>

#include <map>

namespace {

bool WaitsForInput(long call) {
  return call == SYS_poll || call == SYS_ppoll || call == SYS_recvmsg || call == SYS_recvmmsg ||
         call == SYS_epoll_wait || call == SYS_epoll_pwait;
}

std::map<pid_t, std::string> NameThreads(pid_t pid, const std::vector<ThreadSample>& idle) {
  std::map<pid_t, std::string> names;
  std::string program;
  std::vector<const ThreadSample*> unnamed;
  for (const ThreadSample& t : idle) {
    if (t.tid == pid) program = t.comm;
  }
  for (const ThreadSample& t : idle) {
    if (t.tid == pid) names[t.tid] = "window";
    else if (t.comm != program) names[t.tid] = t.comm;
    else unnamed.push_back(&t);
  }
  const bool todays = unnamed.size() == 3 && unnamed[0]->syscall == SYS_futex &&
                      WaitsForInput(unnamed[1]->syscall) && unnamed[2]->syscall == SYS_futex;
  static const char* const roles[] = {"dispatcher*", "reader*", "sync*"};
  for (size_t i = 0; i < unnamed.size(); ++i)
    names[unnamed[i]->tid] = todays ? roles[i] : "unnamed-" + std::to_string(i + 1) + "*";
  return names;
}

}  // namespace

std::vector<ThreadLoad> ThreadLoads(pid_t pid, const std::vector<ThreadSample>& idle,
                                    const std::vector<ThreadSample>& before,
                                    const std::vector<ThreadSample>& after, double wallNs) {
  std::map<pid_t, std::string> names = NameThreads(pid, idle);
  std::map<pid_t, std::string> idleIn;
  for (const ThreadSample& t : idle) idleIn[t.tid] = SyscallName(t.syscall);
  std::map<pid_t, uint64_t> start;
  for (const ThreadSample& t : before) start[t.tid] = t.cpuNs;
  std::vector<ThreadLoad> loads;
  for (const ThreadSample& t : after) {
    ThreadLoad l;
    l.tid = t.tid;
    auto n = names.find(t.tid);
    l.name = n != names.end() ? n->second : "new-" + std::to_string(t.tid);
    auto w = idleIn.find(t.tid);
    l.idleIn = w != idleIn.end() ? w->second : "-";
    auto s = start.find(t.tid);
    uint64_t used = t.cpuNs - (s != start.end() && s->second <= t.cpuNs ? s->second : 0);
    l.cores = wallNs > 0 ? static_cast<double>(used) / wallNs : 0;
    loads.push_back(l);
  }
  return loads;
}

void PrintThreadLoads(FILE* out, const std::string& key, const std::vector<ThreadLoad>& loads) {
  for (const ThreadLoad& l : loads) {
    fprintf(out, "T\t%s\tthread=%s\ttid=%d\tidle_in=%s\tcores=%.3f\n", key.c_str(), l.name.c_str(),
            static_cast<int>(l.tid), l.idleIn.c_str(), l.cores);
  }
}
