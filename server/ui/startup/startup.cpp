#include "startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dispatcher.h"
#include "env_paths.h"
#include "event_sem.h"
#include "files.h"
#include "global_trace.h"
#include "headless.h"
#include "help.h"
#include "language.h"
#include "language_state.h"
#include "lng_update_window.h"
#include "main_window.h"
#include "platform_choice.h"
#include "print_trace.h"
#include "registration.h"
#include "resource_module.h"
#include "runtime_dir.h"
#include "server_dialogs.h"
#include "server_forwarding.h"
#include "settings.h"
#include "status_report.h"
#include "status_socket.h"
#include "tone.h"
#include "toolkit_log.h"
#include "trace_view.h"
#include "vrn_resource_ids.h"
#include "ui_strings.h"
#include "window_geometry.h"
#include "window_icon.h"
#include "window_impl.h"
#include "vrn_protocol.h"

namespace {

// Process-wide state of start-up; each is empty until its step has run.
bool filesReady = false;
bool serverReadySemOpen = false;
EventSem serverReadySem;
QApplication* application = nullptr;
MainWindow* frame = nullptr;
bool dispatcherStarted = false;
bool exitHandlerDone = false;
bool onWindowThreadWithLoopEnded = false;

int signalPipe[2] = {-1, -1};

// A stop that loses nothing writes everything accepted first; it may take
// this long, after which (or at a second signal) the server ends at once.
constexpr int STOP_DRAIN_LIMIT_MS = 10000;
constexpr int STOP_CUT_SHORT_CODE = 7;
// Window thread: a stop has been asked for; the drain's limit is armed; why
// a drain was cut short ("" while it was not).
bool stopAsked = false;
QTimer* drainLimit = nullptr;
std::string cutShortBecause;

void OnSignal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  if (signalPipe[1] >= 0) {
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// SIGTERM, SIGINT and SIGHUP become a quit of the message loop: the handler
// only writes to a pipe, which the window thread watches.
void CatchSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaction(signo, &sa, nullptr);
}

// Ends the server at once, as the normal stop does, with what the drain had
// not written yet named in the start log (ServerExitHandler).
void CutStopShort(const std::string& why) {
  if (!cutShortBecause.empty()) return;
  cutShortBecause = why;
  QCoreApplication::exit(STOP_CUT_SHORT_CODE);
}

// Window thread, once a polite stop has begun (by a signal or a stop
// element): it may take STOP_DRAIN_LIMIT_MS.
void ArmDrainLimit() {
  stopAsked = true;
  if (drainLimit != nullptr) return;
  drainLimit = new QTimer(application);
  drainLimit->setSingleShot(true);
  QObject::connect(drainLimit, &QTimer::timeout, application,
                   [] { CutStopShort("it took longer than 10 seconds"); });
  drainLimit->start(STOP_DRAIN_LIMIT_MS);
}

// Any thread: the dispatcher began a polite stop.
void OnPoliteStopBegun() {
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, [] { ArmDrainLimit(); }, Qt::QueuedConnection);
}

// SIGTERM, SIGINT and SIGHUP: the first one stops the server without losing
// what it accepted (the dispatcher posts the quit when it is written); a
// second one, or a stop that cannot drain, ends it at once.
void OnSignals(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (stopAsked) {
      CutStopShort("a second signal came");
      return;
    }
    stopAsked = true;
    if (!BeginPoliteStop()) {
      QCoreApplication::exit(0);
      return;
    }
    ArmDrainLimit();
  }
}

void WatchSignals() {
  if (signalPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, application);
  QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
    unsigned char bytes[16];
    size_t count = 0;
    for (ssize_t n; (n = read(signalPipe[0], bytes, sizeof bytes)) > 0;) count += static_cast<size_t>(n);
    OnSignals(count);
  });
}

// Every way out of start-up and of the loop ends here, on the window thread.
// Tools waiting on the status channel learn the code once the files are closed.
[[noreturn]] void EndServer(int code) {
  onWindowThreadWithLoopEnded = true;
  // A drain that ended by itself just before its cut took effect lost nothing.
  if (code != STOP_CUT_SHORT_CODE) cutShortBecause.clear();
  ServerExitHandler();
  StopStatusSocket(code);
  std::exit(code);
}

// A failure before the window exists: its tone has sounded. One line on
// standard error (the start log when a client started the server) says why
// and how to mend it.
void SayWhy(int code, const std::string& why) {
  std::fprintf(stderr, "vrnserv: %s (exit code %d)\n", why.c_str(), code);
  std::fflush(stderr);
}

void AtExit() { ServerExitHandler(); }

// Without a display, or without the one the user's platform needs, the
// server runs off screen instead of letting Qt abort, whoever started it;
// with one it opens its window there.
void CreateApplication(char* program) {
  static char platformOption[] = "-platform";
  static std::string platforms;
  static int qtArgc = 1;
  static char* qtArgv[] = {program, nullptr, nullptr, nullptr};
  // Qt takes its own options out of the arguments: remember the choice here.
  const PlatformChoice choice = ChoosePlatform();
  if (!choice.tryList.empty()) {
    platforms = choice.tryList;
    qtArgv[1] = platformOption;
    qtArgv[2] = &platforms[0];
    qtArgc = 3;
  }
  RouteToolkitMessages();
  application = new QApplication(qtArgc, qtArgv);
  application->setQuitOnLastWindowClosed(false);
  SetStatusWindow(IsHeadless() ? "offscreen" : "shown");
  if (choice.tryList.empty() || !IsHeadless()) return;
  std::string line = "vrnserv: no display could be opened: running off screen";
  if (!choice.named.empty()) {
    line = PlatformFallbackLine(
        choice, choice.problem.empty()
                    ? "it could not be started: no such platform, or its display cannot be reached"
                    : "");
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

char LanguageLetter(int argc, char** argv, char setting) {
  if (argc < 2 || !argv[1]) return setting;
  for (char* p = argv[1]; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return argv[1][0] ? argv[1][1] : '\0';
}

void ServerExitHandler() {
  if (exitHandlerDone) return;
  exitHandlerDone = true;
  const bool full = onWindowThreadWithLoopEnded;
  // Boxes that a core thread waits for are answered, and the core's posts go
  // nowhere from now on; then the core's threads are stopped, so that nothing
  // writes while the files close.
  if (full) UninstallWindowInterface();
  if (dispatcherStarted) StopDispatcher();
  if (!cutShortBecause.empty()) {
    const uint64_t lines = UnwrittenAcceptedLines();
    SayWhy(STOP_CUT_SHORT_CODE, "the stop was cut short (" + cutShortBecause + "): " +
                                    std::to_string(lines) +
                                    (lines == 1 ? " accepted trace line was not written"
                                                : " accepted trace lines were not written"));
    if (const uint64_t kept = UnwrittenLinesInRegions()) {
      std::fprintf(stderr, "vrnserv: %llu of them wait in their processes' shared memory for the next server\n",
                   static_cast<unsigned long long>(kept));
    }
  }
  // No line comes any more: what the forwarder holds goes to its spool.
  StopServerForwarding();
  if (full) JoinPrintJobs();
  // The global trace file first, without its footer; then every entry's file
  // with its footer. RegistryMutex is an ordinary mutex that ends with the
  // process.
  CloseGlobalTraceForExit(ServerOutput());
  FreeRegistry(ServerOutput());
  if (serverReadySemOpen) {
    EventSemClose(&serverReadySem);
    serverReadySemOpen = false;
  }
  if (filesReady) {
    FilesDllRelease();
    filesReady = false;
  }
  if (languageLibrary) {
    SetCurrentResources(nullptr);
    LngDllRelease(languageLibrary);
    languageLibrary = nullptr;
  }
  if (!full) return;  // the window system is left to the process end
  DestroyHelp();
  delete frame;
  frame = nullptr;
  delete application;
  application = nullptr;
}

namespace {

// The steps of start-up, in their order. Each ends the server with its exit
// code (and tone) when it fails.

void OpenFilesLibrary() {
  if (!FilesDllInit()) {
    SayWhy(6, "the file layer cannot be initialised");
    std::exit(6);
  }
  filesReady = true;
}

void RegisterExitHandler() {
  std::atexit(AtExit);
  CatchSignals();
}

void OpenLanguageLibrary() {
  languageLibrary = LngDllInit("Vrn");
  if (!languageLibrary) {
    Beep(1000, 2000);
    SayWhy(2, "no folder of language modules beside the program (lib/varnel); reinstall, or set "
              "VRN_MODULE_DIR");
    EndServer(2);
  }
}

// A client that found no server has created ServerReadySem already; the
// server uses that one. (WindowReadySem belongs to the dispatcher and
// RegistryMutex to the registry; both exist before the queue reader starts.)
void OpenServerReadySem() {
  if (EventSemOpen(VRN_SEM_NAME, &serverReadySem) == SEM_OK ||
      EventSemCreate(VRN_SEM_NAME, &serverReadySem) == SEM_OK ||
      EventSemOpen(VRN_SEM_NAME, &serverReadySem) == SEM_OK) {
    serverReadySemOpen = true;
  } else {
    Beep(1760, 1000);
    const std::string problem = RuntimeDirProblem();
    SayWhy(1, problem.empty() ? "the ready semaphore in " + RuntimeDirPath() +
                                    " can be neither opened nor created"
                              : problem);
    EndServer(1);
  }
}

// Without a home directory the settings end the server with their message
// box; the start log gets the reason and the mend as well.
void SayIfNoHomeDirectory() {
  const char* home = std::getenv("VRN_SERV");
  if (home && *home) return;
  SayWhy(1, "VRN_SERV is not set; it names the server's home directory (profile, header, footer, "
            "global trace file): export VRN_SERV=DIR");
}

// A home directory that is not there cannot be the working directory, and
// every default file would land somewhere else: that is a failed start.
// A read-only one is fine.
void CheckHomeDirectory() {
  const char* home = std::getenv("VRN_SERV");
  struct stat st;
  if (!home || !*home) return;
  const int rc = stat(home, &st);
  const int error = errno;
  if (rc == 0 && S_ISDIR(st.st_mode)) return;
  Alarm(ALARM_ERROR);
  SayWhy(5, std::string("the home directory VRN_SERV=") + home +
                (rc != 0 ? std::string(" cannot be used: ") + std::strerror(error) : " is not a directory") +
                "; create it (mkdir -p \"$VRN_SERV\") or set VRN_SERV to a folder of yours");
  EndServer(5);
}

void StartWindowSystem(char* programName) {
  CreateApplication(programName);
  // Message boxes work from here on (owner the desktop until the window exists).
  InstallWindowInterface(nullptr);
  WatchSignals();
}

// Relative trace file names in requests are relative to the home directory.
// When it cannot be entered the server still runs, and says where they go.
void EnterHomeDirectory(const ServerSettings& settings) {
  if (chdir(settings.homeDirectory) == 0) return;
  const int error = errno;
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr) std::snprintf(cwd, sizeof cwd, "?");
  std::fprintf(stderr,
               "Varnel/2: cannot enter the home directory %s (%s); relative trace file "
               "names are relative to %s\n",
               settings.homeDirectory, std::strerror(error), cwd);
}

// The letter given as argument does not change "LANGUAGE".
void LoadLanguageModule(int argc, char** argv, const ServerSettings& settings) {
  const char letter = LanguageLetter(argc, argv, settings.language);
  const ResourceModule* module = LngLoadUsingChar(languageLibrary, letter, &languageIndex);
  if (!module) {
    Beep(256, 5000);
    SayWhy(2, std::string("no language module for the letter '") + letter +
                  "'; start vrnserv with -E for English, or set the LANGUAGE setting");
    EndServer(2);
  }
  SetCurrentResources(module);
  languageCount = LngGetLanguageList(languageLibrary, languageList);
}

// Write-through is not switched on: trace files reach the kernel line by line
// and are synced in batches by the dispatcher. Exit code 3 from the
// dispatcher's thread ends the loop on this thread.
void StartQueueReader() {
  SetPoliteStopHook(OnPoliteStopBegun);
  SetDispatcherExitHook([](int code) {
    const std::string problem = RuntimeDirProblem();
    SayWhy(code, !problem.empty() ? problem
                                  : "another trace server owns the queue in " + RuntimeDirPath() +
                                        "; stop it with vrnctl stop, or give this one another "
                                        "VRN_RUNTIME_DIR");
    RequestExit(code);
  });
  if (!StartDispatcher(&serverReadySem)) {
    Alarm(ALARM_ERROR);
    SayWhy(4, "the queue reader thread cannot be started");
    EndServer(4);
  }
  dispatcherStarted = true;
  // Tools ask this channel; clients keep to the queue.
  StartStatusSocket();
}

// The window exists before the reader may post to it; its creation releases
// the reader (WindowReadySem).
void CreateMainWindow(const ServerSettings& settings) {
  frame = new MainWindow();
  frame->LoadMenuAndKeys(ID_MAIN_WINDOW);
  RegisterServerDialogs(frame);
  frame->setWindowIcon(ModuleIcon(ID_MAIN_WINDOW));
  frame->resize(640, 400);
  InstallWindowInterface(frame);
  frame->show();
  PostWindowReady();
  frame->setWindowTitle(QStringLiteral("Varnel/2"));
  if (settings.restoreWindow) ApplyWindowPos(frame, settings.windowPos);
  frame->activateWindow();
  frame->View()->setFocus();
}

void StartHelpAndLanguage() {
  if (LngGetHelpName(languageLibrary, helpFileName)) InitHelp();
  LngUpdateWindow(languageLibrary, frame, ID_MAIN_WINDOW);
}

}  // namespace

void ServerMain(int argc, char** argv) {
  // Before the server enters its home directory, and before it has threads:
  // relative folders are those of the directory it was started in.
  MakeEnvPathsAbsolute();
  EnsureStdDescriptors();
  OpenFilesLibrary();
  RegisterExitHandler();
  OpenLanguageLibrary();
  OpenServerReadySem();
  StartWindowSystem(argv[0]);
  SayIfNoHomeDirectory();
  CheckHomeDirectory();
  LoadServerSettings();  // ends the process with code 1 without a home directory
  const auto settings = CurrentSettings();
  EnterHomeDirectory(*settings);
  LoadLanguageModule(argc, argv, *settings);
  StartServerForwarding(ServerOutput());
  StartQueueReader();
  CreateMainWindow(*settings);
  StartHelpAndLanguage();
  EndServer(application->exec());
}
