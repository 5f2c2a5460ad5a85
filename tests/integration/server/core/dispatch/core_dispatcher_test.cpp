// The dispatcher with its real queue, fed by real client processes: queue
// order, the command file, malformed datagrams, child sessions, a busy
// dispatcher, a second server.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "core_support.h"
#include "dispatcher.h"
#include "drop_counts.h"
#include "event_sem.h"
#include "forked_child.h"
#include "queue.h"
#include "registration.h"
#include "registry.h"
#include "runtime_dir.h"
#include "vrn_protocol.h"
#include "test_files.h"

namespace {

constexpr uid_t NOBODY = 65534;

std::string Id(unsigned n) { return std::to_string(n); }

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    ASSERT_EQ(chdir(Home().c_str()), 0);
    LoadTestResources();
    ReplaceSettings(CoreSettings());
    window = std::make_unique<RecordingWindow>();
    ASSERT_TRUE(StartDispatcher(nullptr));
    PostWindowReady();
    ASSERT_TRUE(WaitForQueue()) << "the dispatcher made no queue";
  }
  void TearDown() override {
    StopDispatcher();
    FreeRegistry(ServerOutput());
    window.reset();
  }
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(Live, ClientsRegisterAndTraceThroughTheQueue) {
  // The client stays until the counts are read: a process that ends gives
  // its entries back.
  const std::string gate = Gate("through");
  int out = -1;
  ClientRun run = StartClient({"reg=Client", "@1", "reg=Worker", "raw=11108:x", "raw=424242:y",
                               "trace=hello", "dereg", "@0", "wait=" + gate},
                              &out);
  ASSERT_TRUE(WaitForLine(*window, "> Thread removed"));
  {
    MutexLock hold(&RegistryMutex);
    EXPECT_EQ(ServerRegistry().threadCount, 1);
    EXPECT_EQ(ServerRegistry().processCount, 1);
  }
  Release(gate);
  FinishClient(&run, out);
  ASSERT_EQ(run.status, 0);
  std::string p = Id(run.pid), t0 = Id(run.tids[0]), t1 = Id(run.tids[1]);
  std::vector<std::string> lines = window->With("line:");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].find("line:Client (" + p + ":" + t0 + ")"), 0u) << lines[0];
  EXPECT_NE(lines[0].find("> Thread registered"), std::string::npos);
  EXPECT_EQ(lines[1].find("line:Client (" + p + ":0)"), 0u) << lines[1];
  EXPECT_NE(lines[1].find("> Process registered"), std::string::npos);
  EXPECT_EQ(lines[2].find("line:Worker (" + p + ":" + t1 + ")"), 0u) << lines[2];
  EXPECT_NE(lines[3].find("> hello"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("> Thread removed"), std::string::npos) << lines[4];
}

// Datagrams no client library sends: each is dropped or made safe, and the
// element after it is read normally. Each one dropped is counted, and the
// window hears of it.
TEST_F(Live, MalformedDatagramsAreSkippedAndCounted) {
  RecordSession(ServerRegistry(), 1, 999999, "Untouched");
  const DropCounts before = ReadDropCounts();
  RuntimeObject obj;
  ASSERT_EQ(RuntimeObjectOpen(VRN_QUEUE_NAME, false, &obj), RUNTIME_OK);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", obj.dirFd, obj.leaf.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  std::vector<unsigned char> big(VRN_ELEMENT_MAX + 500, 'y');
  uint32_t trace = RQ_TRACE;
  memcpy(big.data(), &trace, 4);
  unsigned char notice[8] = {0, 0, 0, 0, 1, 0, 5, 0};  // code 0: session 1 ended with 5
  std::vector<unsigned char> noNul(VRN_ELEMENT_MAX, 'z');
  memcpy(noNul.data(), &trace, 4);
  memset(noNul.data() + 4, 0, 16);
  struct Datagram {
    const unsigned char* data;
    size_t size;
  } datagrams[] = {{big.data(), 0}, {big.data(), 2}, {big.data(), 4}, {big.data(), 104},
                   {big.data(), big.size()}, {notice, sizeof notice}, {noNul.data(), noNul.size()}};
  for (const Datagram& d : datagrams) {
    ASSERT_EQ(send(fd, d.data, d.size, 0), static_cast<ssize_t>(d.size));
  }
  close(fd);
  RuntimeObjectClose(&obj);
  ASSERT_TRUE(Drain(*window));
  std::vector<std::string> lines = window->With("line:");
  ASSERT_EQ(lines.size(), 2u) << "only the record without its NUL and the drain";
  EXPECT_NE(lines[0].find("zzzzzzzz"), std::string::npos);
  EXPECT_TRUE(window->With("ended:").empty()) << "code 0 from a client is ignored";
  // All but the record without its NUL: too short for a request word (2),
  // no record (2), too long, and code 0.
  EXPECT_TRUE(window->WaitFor("drops"));
  const DropCounts after = ReadDropCounts();
  EXPECT_EQ(after.malformed - before.malformed, 6u);
  EXPECT_EQ(after.otherUser, before.otherUser);
  MutexLock hold(&RegistryMutex);
  EXPECT_EQ(FindSession(ServerRegistry(), 1), 0);
}

// Another user's datagram (a writer that connected and then became nobody)
// is dropped unread and counted as such.
TEST_F(Live, AnotherUsersDatagramIsCounted) {
  ASSERT_EQ(geteuid(), 0u) << "switching a writer to another user needs root";
  const DropCounts before = ReadDropCounts();
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  const int rc = RunInChild([&] {
    CHILD_CHECK(setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
                setresuid(NOBODY, NOBODY, NOBODY) == 0);
    TraceRequest request{};
    strcpy(request.text, "from nobody");
    CHILD_CHECK(QueueWrite(&client, RQ_TRACE, &request, sizeof request) == QUEUE_OK);
    return 0;
  });
  QueueClose(&client);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(Drain(*window));
  for (const std::string& line : window->With("line:"))
    EXPECT_EQ(line.find("from nobody"), std::string::npos) << line;
  const DropCounts after = ReadDropCounts();
  EXPECT_EQ(after.otherUser - before.otherUser, 1u);
  EXPECT_EQ(after.malformed, before.malformed);
}

// A command file that waits for a file to appear keeps the dispatcher busy.
std::string BlockingCommand() {
  return "while [ ! -e \"" + HomeFile("release") + "\" ]; do sleep 0.02; done\n";
}

// The stop is handled in queue order, and loses nothing: an element that the
// queue took behind it is handled too, before the quit; once the stop is
// handled, no send is taken any more.
TEST_F(Live, StopServerIsHandledInQueueOrderAndLosesNothing) {
  WriteFile(HomeFile("regtest.cmd"), BlockingCommand());
  unlink(HomeFile("release").c_str());
  ClientRun busy = RunClient({"reg=Busy", "open=busy.trc", "raw=11113:wait", "many=200,before-"});
  ASSERT_EQ(busy.status, 0);
  ASSERT_TRUE(SendStopServer());
  ASSERT_TRUE(SendFromTest(RQ_TRACE, "after-stop"));
  WriteFile(HomeFile("release"), "");
  ASSERT_TRUE(window->WaitFor("quit"));
  EXPECT_FALSE(SendFromTest(RQ_TRACE, "refused"));
  std::vector<std::string> events = window->Events();
  int before = 0;
  int after = 0;
  for (const std::string& e : events) {
    if (e.find("> before-") != std::string::npos) {
      EXPECT_EQ(after, 0);
      ++before;
    }
    if (e.find("> after-stop") != std::string::npos) ++after;
    EXPECT_EQ(e.find("refused"), std::string::npos);
  }
  EXPECT_EQ(before, 200);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(events.back(), "quit");
}

TEST_F(Live, CommandFileGetsTwoUntouchedArguments) {
  WriteFile(HomeFile("regtest.cmd"),
            "printf '%s\\n' \"$#\" \"$1\" \"$2\" > \"" + HomeFile("regtest.out") + "\"\n");
  const std::string argument = "a b; touch pwned | cat >x && $(touch pwned2) `id` \"q\" 'q' * \\";
  ClientRun run = RunClient({"reg=Runner", "open=runner.trc", "raw=11113:" + argument});
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(Drain(*window));
  EXPECT_EQ(ReadFile(HomeFile("regtest.out")), "2\n" + argument + "\nrunner.trc\n");
  EXPECT_NE(access(HomeFile("pwned").c_str(), F_OK), 0);
  EXPECT_NE(access(HomeFile("pwned2").c_str(), F_OK), 0);
  EXPECT_NE(access(HomeFile("x").c_str(), F_OK), 0);

  // A command line over 127 characters is refused with the warning alarm.
  unlink(HomeFile("regtest.out").c_str());
  run = RunClient({"reg=Runner", "open=runner.trc", "raw=11113:" + std::string(120, 'L')});
  ASSERT_TRUE(Drain(*window));
  EXPECT_NE(access(HomeFile("regtest.out").c_str(), F_OK), 0);
  EXPECT_NE(ReadFile(getenv("VRN_TONE_LOG")).find("alarm warning"), std::string::npos);
}

// The reader keeps taking elements while the dispatcher is blocked, so a
// client sends thousands of them without one send failing or waiting out.
TEST_F(Live, ClientsDoNotWaitForABusyDispatcher) {
  WriteFile(HomeFile("regtest.cmd"), BlockingCommand());
  unlink(HomeFile("release").c_str());
  ClientRun busy = RunClient({"reg=Busy", "open=busy.trc", "raw=11113:wait"});
  ASSERT_EQ(busy.status, 0);
  ClientRun sender = RunClient({"many=5000,queued-"});
  EXPECT_EQ(sender.status, 0) << "a send failed";
  EXPECT_TRUE(window->With("line:").size() < 5000u);
  WriteFile(HomeFile("release"), "");
  ASSERT_TRUE(Drain(*window));
  int count = 0;
  for (const std::string& e : window->With("line:")) count += e.find("> queued-") != std::string::npos;
  EXPECT_EQ(count, 5000);
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool WaitGone(pid_t pid) {
  for (int i = 0; i < 3000 && !Gone(pid); ++i) usleep(10000);
  return Gone(pid);
}

// Waits for the session end notice of `title`; its text and code.
std::string WaitEnded(RecordingWindow& w, const std::string& title) {
  std::string prefix = "ended:" + title + " (PID : ";
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> found = w.With(prefix);
    if (!found.empty()) return found[0].substr(6);
    usleep(10000);
  }
  return "";
}

TEST_F(Live, ChildSessionsEndWithTheirResultCode) {
  struct Case {
    const char* title;
    const char* parameters;
    const char* code;
  } cases[] = {{"Seven", "-c \"exit 7\"", ":7"}, {"Killed", "-c \"kill -9 $$\"", ":137"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(StartSession(ServerRegistry(), "/bin/sh", c.parameters, c.title, 1));
    std::string ended = WaitEnded(*window, c.title);
    ASSERT_FALSE(ended.empty()) << c.title;
    EXPECT_EQ(ended.substr(ended.size() - strlen(c.code)), c.code) << ended;
  }
  MutexLock hold(&RegistryMutex);
  EXPECT_EQ(ServerRegistry().sessionCount, 0);
}

TEST_F(Live, ChildSessionThatStopsItselfEndsOnce) {
  ASSERT_TRUE(
      StartSession(ServerRegistry(), ClientPath().c_str(), "reg=Child stop sleep=100", "Kid", 1));
  std::string ended = WaitEnded(*window, "Kid");
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.substr(ended.size() - 3), "):0") << ended;
  pid_t pid = static_cast<pid_t>(atoi(ended.c_str() + strlen("Kid (PID : ")));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitGone(pid));
  // The system's own notice follows and finds no record. Every session end
  // notice, known or not, refreshes both dialogs: after the stop's own
  // "sessions" comes the notice's.
  ASSERT_TRUE(window->WaitUntil([](const std::vector<std::string>& events) {
    int sessions = -1;  // counted from the "ended:" post on
    for (const std::string& e : events) {
      if (e.compare(0, 6, "ended:") == 0) sessions = 0;
      if (sessions >= 0 && e == "sessions") ++sessions;
    }
    return sessions >= 2;
  }));
  ASSERT_TRUE(Drain(*window));
  EXPECT_EQ(window->With("ended:").size(), 1u);
  MutexLock hold(&RegistryMutex);
  EXPECT_EQ(ServerRegistry().sessionCount, 0);
  EXPECT_EQ(FindProcess(ServerRegistry(), static_cast<uint32_t>(pid)), -1);
}

TEST_F(Live, SecondServerEndsWithCodeThreeAndPostsTheSemaphore) {
  EventSem sem;
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  std::string helper = std::string(getenv("VRN_TEST_BIN_DIR")) + "/core_second_server";
  pid_t child = fork();
  if (child == 0) {
    execl(helper.c_str(), helper.c_str(), static_cast<char*>(nullptr));
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(EventSemWait(&sem, 0), SEM_OK);
  EventSemClose(&sem);
  EXPECT_NE(ReadFile(getenv("VRN_TONE_LOG")).find("alarm error"), std::string::npos);
  // The first server still serves.
  EXPECT_TRUE(Drain(*window));
}

}  // namespace

namespace {

TEST_F(Live, ReadFailureShowsTheFatalErrorAndEndsTheDispatcher) {
  ASSERT_TRUE(SendFromTest(RQ_TRACE, "before-failure"));
  ASSERT_TRUE(Drain(*window));
  SimulateQueueReadFailure();
  ASSERT_TRUE(window->WaitFor("box:" + Text(11405) + "|" + Text(11406)));
  EXPECT_EQ(Text(11405), "Varnel/2 - Fatal Error");
  ASSERT_TRUE(SendFromTest(RQ_TRACE, "after-failure"));
  // Once the dispatcher has ended after the box, nothing is shown any more.
  ASSERT_TRUE(AwaitDispatcherEnd(30000));
  for (const std::string& e : window->Events()) EXPECT_EQ(e.find("after-failure"), std::string::npos);
  EXPECT_NE(ReadFile(getenv("VRN_TONE_LOG")).find("alarm error"), std::string::npos);
}

}  // namespace

namespace {

// The way out works whatever the dispatcher is doing: waiting for the window,
// or waiting for a command file that would never end by itself.
TEST(DispatcherExit, StopsInEveryState) {
  mkdir(Home().c_str(), 0700);
  LoadTestResources();
  ReplaceSettings(CoreSettings());
  RecordingWindow window;

  ASSERT_TRUE(StartDispatcher(nullptr));
  ASSERT_TRUE(WaitForQueue());
  StopDispatcherForExit();
  EXPECT_TRUE(JoinDispatcher(10000)) << "waiting for the window";

  // The command file says that it runs, then never ends by itself.
  const std::string running = HomeFile("running");
  unlink(running.c_str());
  ASSERT_EQ(mkfifo(running.c_str(), 0600), 0);
  const int said = open(running.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(said, 0);
  WriteFile(HomeFile("regtest.cmd"), "echo running > \"" + running + "\"\nexec sleep 600\n");
  ASSERT_TRUE(StartDispatcher(nullptr));
  PostWindowReady();
  ASSERT_TRUE(WaitForQueue());
  ClientRun run = RunClient({"reg=Stuck", "open=stuck.trc", "raw=11113:x", "trace=queued"});
  ASSERT_EQ(run.status, 0);
  // A FIFO that never had a writer polls as empty, not as ended, until the
  // command opens it.
  pollfd wait = {said, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 30000), 1) << "the command file did not run";
  close(said);
  StopDispatcherForExit();
  EXPECT_TRUE(JoinDispatcher(10000)) << "waiting for the command file";
  for (const std::string& e : window.Events()) EXPECT_EQ(e.find("> queued"), std::string::npos);
  FreeRegistry(ServerOutput());
}

}  // namespace
