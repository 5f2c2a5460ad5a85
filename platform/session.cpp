#include "session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "mutex.h"
#include "pidfd.h"
#include "program.h"

namespace {

struct Session {
  pid_t pid;
  int pidfd;
  bool related;
};

// Ids travel as 16-bit numbers in the end notice; they are never reused.
constexpr uint32_t MAX_SESSION_ID = 0xFFFF;

// The started programs and their watcher, one table for the process.
Mutex lock;
std::map<uint32_t, Session> sessions GUARDED_BY(lock);  // running programs, by session id
uint32_t lastSessionId GUARDED_BY(lock) = 0;
bool watcherStarted GUARDED_BY(lock) = false;
SessionEndedCallback endedCallback GUARDED_BY(lock) = nullptr;
void* endedContext GUARDED_BY(lock) = nullptr;
// Tells the watcher that the set of programs changed. Set once, under `lock`,
// before the watcher starts; read without it afterwards.
int wakeFd = -1;

uint32_t ResultCode(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status) & 0xFF;
  return 128u + static_cast<uint32_t>(info.si_status);
}

// One thread watches every started program through its pidfd, reaps it when it
// ends and reports the end of related ones. It never waits for other children
// of the process (such as a command file the dispatcher waits for itself).
void WatchSessions() LOCKS_EXCLUDED(lock) {
  std::vector<pollfd> fds;
  std::vector<uint32_t> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    {
      MutexLock guard(&lock);
      for (const auto& [id, s] : sessions) {
        fds.push_back({s.pidfd, POLLIN, 0});
        ids.push_back(id);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      if (read(wakeFd, &count, sizeof count) < 0) { /* nothing to drain */ }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      siginfo_t info{};
      if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fds[i].fd), &info,
                 WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
        continue;
      }
      uint32_t id = ids[i - 1];
      bool related = false;
      SessionEndedCallback callback = nullptr;
      void* context = nullptr;
      {
        MutexLock guard(&lock);
        auto it = sessions.find(id);
        if (it != sessions.end()) {
          related = it->second.related;
          close(it->second.pidfd);
          sessions.erase(it);
        }
        callback = endedCallback;
        context = endedContext;
      }
      if (related && callback) callback(context, id, ResultCode(info));
    }
  }
}

bool EnsureWatcher() EXCLUSIVE_LOCKS_REQUIRED(lock) {
  if (watcherStarted) return true;
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return false;
  std::thread(WatchSessions).detach();
  watcherStarted = true;
  return true;
}

void WakeWatcher() {
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) { /* the counter is full: it wakes anyway */ }
}

}  // namespace

void SetSessionEndedCallback(SessionEndedCallback callback, void* context) {
  MutexLock guard(&lock);
  endedCallback = callback;
  endedContext = context;
}

std::vector<std::string> SplitSessionParameters(const char* parameters) {
  std::vector<std::string> words;
  if (!parameters) return words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char* p = parameters; *p; ++p) {
    char c = *p;
    if (c == '\\' && p[1] == '"') {
      word += '"';
      inWord = true;
      ++p;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int SessionStart(const char* program, const char* parameters, bool related,
                 uint32_t* sessionId, pid_t* pid) {
  if (!program || !*program) return ENOENT;
  const std::vector<std::string> words = SplitSessionParameters(parameters);
  std::vector<const char*> argv;
  argv.push_back(program);
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  MutexLock guard(&lock);
  if (lastSessionId >= MAX_SESSION_ID) return EOVERFLOW;
  if (!EnsureWatcher()) return errno ? errno : EAGAIN;

  ProgramIo io;
  io.input = PROGRAM_INHERIT;  // a session has the server's standard descriptors
  pid_t child = 0;
  int rc = StartProgram(argv.data(), io, &child);
  if (rc != 0) return rc;

  int pidfd = PidfdOpen(child);
  if (pidfd < 0) {
    int err = errno;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return err;
  }
  uint32_t id = ++lastSessionId;
  sessions[id] = Session{child, pidfd, related};
  WakeWatcher();
  if (sessionId) *sessionId = id;
  if (pid) *pid = child;
  return 0;
}

int SessionStop(uint32_t sessionId) {
  MutexLock guard(&lock);
  auto it = sessions.find(sessionId);
  if (it == sessions.end()) return ESRCH;
  // The program is not reaped before the watcher sees it end, so its process
  // group id cannot have been given to anyone else yet.
  if (kill(-it->second.pid, SIGKILL) != 0) return errno;
  return 0;
}

int SessionSelect(uint32_t sessionId) {
  MutexLock guard(&lock);
  return sessions.count(sessionId) ? 0 : ESRCH;
}

int KillProcess(pid_t pid) {
  if (pid <= 0) return EINVAL;
  return kill(pid, SIGKILL) == 0 ? 0 : errno;
}
