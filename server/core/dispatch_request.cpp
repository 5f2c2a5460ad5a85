// The handling of one queue element, and the command file run for
// RQ_REGISTER_RUN.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "dispatcher.h"
#include "dispatcher_internal.h"
#include "global_trace.h"
#include "registration.h"
#include "registry.h"
#include "resource_module.h"
#include "session.h"
#include "settings.h"
#include "tone.h"
#include "trace_files.h"
#include "trace_format.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

extern char** environ;

namespace {

constexpr size_t MARK_LINE_SIZE = 128;
constexpr size_t COMMAND_LINE_MAX = 127;
const char REGTEST_FILE[] = "regtest.cmd";

// The last sender of a trace request, for the source-change mark.
uint32_t lastPid = 0;
uint32_t lastTid = 0;

std::atomic<pid_t> runningCommand{0};

bool PerThread(const ServerSettings& s) { return s.fileMode == 0; }

void RefreshThreads() { Window().postRefreshThreads(Window().context); }
void RefreshSessions() { Window().postRefreshSessions(Window().context); }

// Fills the numeric conversions of a string-table text with `first` and
// `second`, in order. Only %lu, %u, %ld, %d and %% are understood; any other
// character, a percent sign included, is copied as it is, so a text from the
// resource module can never make this read arguments that are not there.
std::string FillNumbers(const char* format, unsigned long first, unsigned long second) {
  std::string out;
  unsigned long values[2] = {first, second};
  int used = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    size_t skip = 0;
    if (p[0] == '%') {
      if ((p[1] == 'l' && (p[2] == 'u' || p[2] == 'd'))) skip = 3;
      else if (p[1] == 'u' || p[1] == 'd') skip = 2;
    }
    if (skip && used < 2) {
      out += std::to_string(values[used++]);
      p += skip - 1;
    } else {
      out += *p;
    }
  }
  return out;
}

void MarkSourceChange(uint32_t pid, uint32_t tid) {
  if (pid == lastPid && tid == lastTid) return;
  lastPid = pid;
  lastTid = tid;
  char format[MARK_LINE_SIZE];
  LoadResString(CurrentResources(), IDS_PROCESS_THREAD, format, sizeof format);
  std::string line = FillNumbers(format, pid, tid);
  if (line.size() > MARK_LINE_SIZE - 1) line.resize(MARK_LINE_SIZE - 1);
  WriteGlobalTraceLine(line.c_str());
  Window().postLine(Window().context, std::move(line));
}

void HandleTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  if (s.traceMarkChange) MarkSourceChange(pid, request->tid);
  MutexLock hold(&RegistryMutex);
  const TraceEntry* sender = FindSender(s, pid, request->tid);
  std::string line = FormatTraceLine(request, pid, sender, s);
  WriteTraceLine(s, sender, pid, request->tid, line);
  if (sender == nullptr || sender->monitor) Window().postLine(Window().context, std::move(line));
}

void HandleOpenTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* sender = FindSender(s, pid, request->tid);
  if (sender == nullptr || sender->traceOn) return;
  OpenEntryTraceFile(sender, request->text);
  RefreshThreads();
}

void HandleCloseTrace(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  MutexLock hold(&RegistryMutex);
  TraceEntry* sender = FindSender(s, pid, request->tid);
  if (sender == nullptr) return;
  CloseEntryTraceFile(sender);
  RefreshThreads();
}

// RQ_TRACE_ON_OFF and RQ_APPEND_ON_OFF: exact, case-sensitive "TRUE" / "FALSE".
void HandleSwitch(const ServerSettings& s, uint32_t pid, TraceRequest* request,
                  bool TraceEntry::*flag) {
  {
    MutexLock hold(&RegistryMutex);
    if (TraceEntry* sender = FindSender(s, pid, request->tid)) {
      if (strcmp(request->text, "TRUE") == 0) sender->*flag = true;
      else if (strcmp(request->text, "FALSE") == 0) sender->*flag = false;
    }
  }
  RefreshThreads();
}

void HandleRegisterRun(const ServerSettings& s, uint32_t pid, TraceRequest* request) {
  char fileName[REGISTRY_TEXT_SIZE];
  {
    MutexLock hold(&RegistryMutex);
    const TraceEntry* sender = FindSender(s, pid, request->tid);
    if (sender == nullptr) return;
    memcpy(fileName, sender->traceFileName, sizeof fileName);
  }
  RunRegisterTest(request->text, fileName, s);
}

bool IsClientRequest(uint32_t code) {
  switch (code) {
    case RQ_REGISTER: case RQ_DEREGISTER: case RQ_TRACE: case RQ_OPEN_TRACE:
    case RQ_CLOSE_TRACE: case RQ_TRACE_ON_OFF: case RQ_APPEND_ON_OFF: case RQ_STOP_PROCESS:
    case RQ_DUMP_ON_OFF: case RQ_DUMP_CLOSE: case RQ_REGISTER_RUN:
      return true;
    default:
      return false;
  }
}

std::string RegisterTestPath(const ServerSettings& s) {
  std::string dir = s.homeDirectory;
  if (dir.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) dir = cwd;
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + REGTEST_FILE;
}

}  // namespace

void ResetDispatchState() {
  lastPid = 0;
  lastTid = 0;
}

void KillRunningCommand() {
  pid_t pid = runningCommand.load();
  if (pid > 0) kill(-pid, SIGKILL);
}

void RunRegisterTest(const char* argument, const char* traceFileName) {
  RunRegisterTest(argument, traceFileName, *CurrentSettings());
}

void RunRegisterTest(const char* argument, const char* traceFileName,
                     const ServerSettings& settings) {
  if (!argument) argument = "";
  if (!traceFileName) traceFileName = "";
  // The command line the user's file sees: "regtest.cmd ARGUMENT FILENAME".
  size_t length = strlen(REGTEST_FILE) + 1 + strlen(argument) + 1 + strlen(traceFileName);
  if (length > COMMAND_LINE_MAX) {
    Alarm(ALARM_WARNING);
    return;
  }
  std::string path = RegisterTestPath(settings);
  // The command file may read the trace file: let it find every line on disk.
  SyncWrittenLines();

  char* argv[] = {const_cast<char*>("/bin/sh"), &path[0], const_cast<char*>(argument),
                  const_cast<char*>(traceFileName), nullptr};
  posix_spawnattr_t attr;
  InitProgramSpawnAttr(&attr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return;
  runningCommand.store(pid);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  runningCommand.store(0);
}

bool DispatchElement(uint32_t code, uint32_t pid, unsigned char* data, size_t length,
                     bool truncated) {
  std::shared_ptr<const ServerSettings> snapshot = CurrentSettings();
  const ServerSettings& s = *snapshot;

  if (code == RQ_STOP_SERVER) {
    Window().postQuit(Window().context);
    return true;
  }
  if (code == RQ_SESSION_ENDED) {
    if (length < sizeof(VrnSessionNotice) || truncated) return false;
    VrnSessionNotice notice;
    memcpy(&notice, data, sizeof notice);
    EndSession(notice.sessionId, notice.resultCode, s);
    RefreshThreads();
    RefreshSessions();
    return false;
  }
  // 11108 and every code without a meaning are dropped, and so is anything
  // that is not exactly one record.
  if (!IsClientRequest(code) || truncated || length != VRN_REQUEST_SIZE) return false;
  TraceRequest* request = reinterpret_cast<TraceRequest*>(data);
  request->text[VRN_TEXT_SIZE - 1] = '\0';

  switch (code) {
    case RQ_REGISTER: RegisterSender(pid, request, s); break;
    case RQ_DEREGISTER:
      if (PerThread(s)) RemoveThread(pid, request, s);
      break;
    case RQ_TRACE: HandleTrace(s, pid, request); break;
    case RQ_OPEN_TRACE: HandleOpenTrace(s, pid, request); break;
    case RQ_CLOSE_TRACE: HandleCloseTrace(s, pid, request); break;
    case RQ_TRACE_ON_OFF: HandleSwitch(s, pid, request, &TraceEntry::traceOn); break;
    case RQ_APPEND_ON_OFF: HandleSwitch(s, pid, request, &TraceEntry::append); break;
    case RQ_STOP_PROCESS: StopProcess(pid, request, s); break;
    // Carried out here, in queue order: the lines after "TRUE" reach the file.
    case RQ_DUMP_ON_OFF: SetGlobalTrace(strcmp(request->text, "TRUE") == 0); break;
    case RQ_DUMP_CLOSE: CloseGlobalTrace(); break;
    case RQ_REGISTER_RUN: HandleRegisterRun(s, pid, request); break;
    default: break;
  }
  return false;
}
