// The server queue across real processes: what arrives, from whom, who may own
// it, and how writers behave when the reader is gone or stops reading.
#include "queue.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blocked_task.h"
#include "forked_child.h"
#include "scratch_dir.h"
#include "vrn_protocol.h"

namespace {

constexpr uid_t NOBODY = 65534;

// Every test gets a runtime directory of its own, so that a killed owner of
// one test leaves nothing behind for the next.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runDir = TestFolder() + "/run-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(runDir);
    setenv("VRN_RUNTIME_DIR", runDir.c_str(), 1);
  }
  void TearDown() override { QueueDestroy(&server); }

  std::string SocketPath() const { return runDir + "/QUEUES/VRNSERV/VRNSERV.QUE"; }

  std::string runDir;
  QueueServer server;
};

// Waits until child `pid` has ended, without reaping it.
bool WaitUntilZombie(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The socket's address for a writer of our own, through the folder's
// descriptor (`dirFd`, kept open by the caller) since test paths are long.
sockaddr_un RawAddress(const std::string& socketPath, int* dirFd) {
  std::string dir = socketPath.substr(0, socketPath.rfind('/'));
  *dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = "/proc/self/fd/" + std::to_string(*dirFd) + "/VRNSERV.QUE";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  return addr;
}

// Sends one raw datagram to the queue's socket, as a writer that does not use
// QueueWrite would.
ssize_t SendRaw(const std::string& socketPath, const void* data, size_t length) {
  int dirFd;
  sockaddr_un addr = RawAddress(socketPath, &dirFd);
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ssize_t n = sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  close(fd);
  close(dirFd);
  return n;
}

TEST_F(QueueTest, ElementsArriveWholeWithTheWritersPidFromTheKernel) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  struct stat st;
  ASSERT_EQ(stat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TraceRequest request{};
  request.tid = 4242;
  memset(request.text, 'x', VRN_TEXT_MAX);  // the NUL is the last byte
  Child writer = ForkChild([&] {
    QueueClient client;
    if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return 1;
    if (QueueWrite(&client, RQ_TRACE, &request, sizeof(request)) != QUEUE_OK) return 2;
    if (QueueWrite(&client, RQ_STOP_SERVER, nullptr, 0) != QUEUE_OK) return 3;
    const unsigned char one = 0x5a;
    if (QueueWrite(&client, 0xfffffffeu, &one, 1) != QUEUE_OK) return 4;
    QueueClose(&client);
    return 0;
  });
  const pid_t writerPid = writer.pid;
  ASSERT_EQ(WaitChild(&writer), 0);

  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE));
  EXPECT_EQ(e.pid, writerPid);
  EXPECT_NE(e.pid, getpid());
  EXPECT_EQ(e.uid, geteuid());
  EXPECT_EQ(e.length, sizeof(request));
  EXPECT_FALSE(e.truncated);
  EXPECT_FALSE(e.malformed);
  EXPECT_EQ(memcmp(e.data, &request, sizeof(request)), 0);

  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_STOP_SERVER));
  EXPECT_EQ(e.length, 0u);
  EXPECT_EQ(e.data[0], 0);  // stale bytes of the element before are cleared

  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, 0xfffffffeu);
  ASSERT_EQ(e.length, 1u);
  EXPECT_EQ(e.data[0], 0x5a);
}

TEST_F(QueueTest, RequestWordIsLittleEndianOnTheWire) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  const unsigned char wire[] = {0x5f, 0x2b, 0x00, 0x00, 'h', 'i'};  // 11103, "hi"
  ASSERT_EQ(SendRaw(SocketPath(), wire, sizeof(wire)), static_cast<ssize_t>(sizeof(wire)));
  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, 11103u);
  ASSERT_EQ(e.length, 2u);
  EXPECT_EQ(memcmp(e.data, "hi", 2), 0);
}

TEST_F(QueueTest, ShortAndOversizedDatagramsAreFlagged) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  const unsigned char shortOne[3] = {1, 2, 3};
  ASSERT_EQ(SendRaw(SocketPath(), shortOne, sizeof(shortOne)), 3);
  std::vector<unsigned char> big(VRN_ELEMENT_MAX + 10, 0x33);
  big[0] = 0x5f;
  big[1] = 0x2b;
  big[2] = big[3] = 0;
  ASSERT_EQ(SendRaw(SocketPath(), big.data(), big.size()), static_cast<ssize_t>(big.size()));

  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_TRUE(e.malformed);
  EXPECT_EQ(e.code, 0u);
  EXPECT_EQ(e.length, 0u);

  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_FALSE(e.malformed);
  EXPECT_TRUE(e.truncated);
  EXPECT_EQ(e.code, 11103u);
  EXPECT_EQ(e.length, static_cast<size_t>(VRN_REQUEST_SIZE + 10));
  EXPECT_EQ(e.data[VRN_REQUEST_SIZE - 1], 0x33);

  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, big.data(), VRN_REQUEST_SIZE + 1), QUEUE_FAILED);
  QueueClose(&client);
}

TEST_F(QueueTest, DatagramsOfAnotherUserAreDropped) {
  ASSERT_EQ(geteuid(), 0u) << "switching a writer to another user needs root";
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  // Connected before the switch: the folder is the owner's alone.
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  Child stranger = ForkChild([&] {
    if (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      return 10;
    }
    return QueueWrite(&client, RQ_STOP_SERVER, nullptr, 0);
  });
  ASSERT_EQ(WaitChild(&stranger), QUEUE_OK);
  const char text[] = "after";
  ASSERT_EQ(QueueWrite(&client, RQ_TRACE, text, sizeof(text)), QUEUE_OK);

  // In its place an empty element that only says it came, for the count.
  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_TRUE(e.foreign);
  EXPECT_TRUE(e.malformed);
  EXPECT_EQ(e.code, 0u);
  EXPECT_EQ(e.length, 0u);
  EXPECT_EQ(e.pid, 0);
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_FALSE(e.foreign);
  EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE));
  EXPECT_EQ(e.pid, getpid());
  EXPECT_STREQ(reinterpret_cast<const char*>(e.data), "after");
  QueueClose(&client);
}

TEST_F(QueueTest, DescriptorsPassedWithADatagramAreClosed) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
  int dirFd;
  sockaddr_un addr = RawAddress(SocketPath(), &dirFd);
  uint32_t word = RQ_TRACE;
  iovec iov = {&word, sizeof(word)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof(addr);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(c), &pipeFds[1], sizeof(int));
  ASSERT_EQ(sendmsg(sock, &msg, 0), 4);
  close(sock);
  close(dirFd);
  close(pipeFds[1]);

  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE));
  // The reader kept no copy of the write end: the pipe reads as ended.
  char byte;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), 0);
  close(pipeFds[0]);
}

TEST_F(QueueTest, OneLiveOwnerAndAStaleSocketIsReplaced) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  QueueServer second;
  EXPECT_EQ(QueueCreate(VRN_QUEUE_NAME, &second), QUEUE_EXISTS);
  EXPECT_EQ(second.fd, -1);
  Child rival = ForkChild([] {
    QueueServer other;
    return QueueCreate(VRN_QUEUE_NAME, &other);
  });
  EXPECT_EQ(WaitChild(&rival), QUEUE_EXISTS);
  QueueDestroy(&server);
  EXPECT_FALSE(Exists(SocketPath()));

  // An owner killed outright leaves its socket file behind.
  ASSERT_TRUE(RunAndKill([] {
    QueueServer mine;
    return QueueCreate(VRN_QUEUE_NAME, &mine);
  }));
  ASSERT_TRUE(Exists(SocketPath()));

  QueueClient client;
  EXPECT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_NOT_FOUND);
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  ASSERT_EQ(QueueWrite(&client, RQ_DUMP_CLOSE, nullptr, 0), QUEUE_OK);
  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_DUMP_CLOSE));
  QueueClose(&client);
}

// Whether another server reads the queue is decided by its socket as well as
// by the lock: a deleted lock file does not let a second owner in, and an owner
// that holds the lock without reading (a process that is ending) is waited for.
TEST_F(QueueTest, OwnerIsTheOneThatAnswers) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  const std::string lockPath = SocketPath() + ".lock";
  ASSERT_EQ(unlink(lockPath.c_str()), 0);
  Child rival = ForkChild([] {
    QueueServer other;
    return QueueCreate(VRN_QUEUE_NAME, &other);
  });
  EXPECT_EQ(WaitChild(&rival), QUEUE_EXISTS);
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK) << "the first owner's socket stays";
  ASSERT_EQ(QueueWrite(&client, RQ_DUMP_CLOSE, nullptr, 0), QUEUE_OK);
  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  QueueClose(&client);
  QueueDestroy(&server);

  // A holder of the lock that has no socket and lets go soon, as a killed
  // server does in its teardown; then one that keeps holding it.
  for (int holdMs : {200, 3000}) {
    SCOPED_TRACE(holdMs);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Child holder = ForkChild([&] {
      int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
      ssize_t ignored = write(ready[1], "x", 1);
      (void)ignored;
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      return 0;
    });
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), holdMs < 1000 ? QUEUE_OK : QUEUE_EXISTS);
    QueueDestroy(&server);
    kill(holder.pid, SIGKILL);
    WaitChild(&holder);
  }
}

// A killed owner's socket accepts for some milliseconds more while nothing
// reads it: the lock file names the owner, and a queue whose owner is ending
// (here a zombie stands in for it) counts as not read.
TEST_F(QueueTest, QueueOfAnEndingOwnerIsNotFound) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  const std::string lockPath = SocketPath() + ".lock";
  const std::string mine = std::to_string(getpid()) + "\n";
  std::ifstream in(lockPath);
  std::string named;
  std::getline(in, named);
  EXPECT_EQ(named + "\n", mine) << "the lock file names its owner";

  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  EXPECT_EQ(QueueCheck(VRN_QUEUE_NAME, &client), QUEUE_OK);
  Child zombie = ForkChild([] { return 0; });
  ASSERT_TRUE(WaitUntilZombie(zombie.pid));
  std::ofstream(lockPath, std::ios::trunc) << zombie.pid << "\n";
  QueueClient late;
  EXPECT_EQ(QueueOpen(VRN_QUEUE_NAME, &late), QUEUE_NOT_FOUND);
  EXPECT_EQ(QueueCheck(VRN_QUEUE_NAME, &client), QUEUE_NOT_FOUND);
  WaitChild(&zombie);
  // A pid that names no process (or one of another pid namespace) says
  // nothing: the queue answers, so it is read.
  std::ofstream(lockPath, std::ios::trunc) << zombie.pid << "\n";
  EXPECT_EQ(QueueCheck(VRN_QUEUE_NAME, &client), QUEUE_OK);
  std::ofstream(lockPath, std::ios::trunc) << mine;
  EXPECT_EQ(QueueCheck(VRN_QUEUE_NAME, &client), QUEUE_OK);

  // A server started anew binds a socket of its own: the old handle reaches
  // nobody, though the path answers.
  QueueDestroy(&server);
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  EXPECT_EQ(QueueCheck(VRN_QUEUE_NAME, &client), QUEUE_NOT_FOUND);
  QueueClose(&client);
}

TEST_F(QueueTest, NoServerMeansNotFound) {
  QueueClient client;
  // Nothing exists yet, and opening creates nothing.
  EXPECT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_NOT_FOUND);
  EXPECT_EQ(client.fd, -1);
  EXPECT_FALSE(Exists(runDir));

  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  QueueDestroy(&server);
  const char text[] = "lost";
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, text, sizeof(text)), QUEUE_NOT_FOUND);
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, text, sizeof(text)), QUEUE_NOT_FOUND);
  QueueClose(&client);
  EXPECT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_NOT_FOUND);

  QueueClient never;
  EXPECT_EQ(QueueWrite(&never, RQ_TRACE, text, sizeof(text)), QUEUE_FAILED);
  QueueClose(&never);
}

TEST_F(QueueTest, FullQueueTimesOutOnceThenFailsFastUntilAWriteGetsThrough) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  TraceRequest request{};

  // Nobody reads: the socket fills and the write after that waits its 2 s.
  int written = 0;
  int result = QUEUE_OK;
  auto start = std::chrono::steady_clock::now();
  while (written < 10000) {
    start = std::chrono::steady_clock::now();
    result = QueueWrite(&client, RQ_TRACE, &request, sizeof(request));
    if (result != QUEUE_OK) break;
    ++written;
  }
  double waited = Seconds(start);
  ASSERT_EQ(result, QUEUE_TIMEOUT);
  EXPECT_GT(written, 0);
  EXPECT_GE(waited, 1.5);
  EXPECT_LT(waited, 30.0);

  // After a timeout, writes try once and give up at once.
  for (int i = 0; i < 3; ++i) {
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueueWrite(&client, RQ_TRACE, &request, sizeof(request)), QUEUE_TIMEOUT);
    EXPECT_LT(Seconds(start), 1.0);
  }

  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, &request, sizeof(request)), QUEUE_OK);

  // Once one got through, a full queue is waited for again.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, &request, sizeof(request)), QUEUE_TIMEOUT);
  EXPECT_GE(Seconds(start), 1.5);
  for (int i = 0; i < written; ++i) ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, &request, sizeof(request)), QUEUE_OK);
  QueueClose(&client);
}

// Fills the socket from a child, whose last write times out there; the flag
// that stops waiting is per process, so this process still waits. True when
// the socket is full.
bool FillFromAChild() {
  Child filler = ForkChild([] {
    QueueClient c;
    if (QueueOpen(VRN_QUEUE_NAME, &c) != QUEUE_OK) return 1;
    for (int i = 0; i < 10000; ++i) {
      if (QueueWrite(&c, RQ_TRACE, nullptr, 0) == QUEUE_TIMEOUT) return 0;
    }
    return 2;
  });
  return WaitChild(&filler) == 0;
}

// A write of RQ_DUMP_CLOSE on a thread of its own, into a full socket.
struct WaitingWriter {
  std::thread thread;
  int result = -1;
  bool asleep = false;  // it waited in the kernel for room
};

void StartWaitingWriter(QueueClient* client, WaitingWriter* w) {
  std::promise<pid_t> tid;
  w->thread = std::thread([client, w, &tid] {
    tid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    w->result = QueueWrite(client, RQ_DUMP_CLOSE, nullptr, 0);
  });
  // Only a writer asleep in the kernel tests the wake-up; the send time limit
  // is 2 seconds.
  w->asleep = WaitUntilBlockedIn(tid.get_future().get(), SYS_sendmsg, 1500);
}

TEST_F(QueueTest, WaitingWriterGoesOnWhenTheReaderTakesAnElement) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  ASSERT_TRUE(FillFromAChild());
  WaitingWriter writer;
  StartWaitingWriter(&client, &writer);
  QueueElement e;
  EXPECT_EQ(QueueRead(&server, &e), QUEUE_OK);
  writer.thread.join();
  EXPECT_TRUE(writer.asleep);
  EXPECT_EQ(writer.result, QUEUE_OK);
  QueueClose(&client);
}

TEST_F(QueueTest, ManyThreadsWriteAtOnceAndEveryElementArrives) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  constexpr int THREADS = 8, EACH = 500;
  std::vector<std::thread> writers;
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&, t] {
      TraceRequest r{};
      r.tid = static_cast<uint32_t>(t);
      for (int i = 0; i < EACH; ++i) {
        snprintf(r.text, sizeof(r.text), "%d", i);
        if (QueueWrite(&client, RQ_TRACE, &r, sizeof(r)) != QUEUE_OK) ++failures[t];
      }
    });
  }
  std::vector<int> next(THREADS, 0);
  QueueElement e;
  for (int n = 0; n < THREADS * EACH; ++n) {
    ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
    TraceRequest r;
    memcpy(&r, e.data, sizeof(r));
    ASSERT_LT(r.tid, static_cast<uint32_t>(THREADS));
    // Each thread's elements come in its own order.
    EXPECT_EQ(atoi(r.text), next[r.tid]++);
  }
  for (std::thread& w : writers) w.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(failures[t], 0);
  QueueClose(&client);
}

TEST_F(QueueTest, WakeupEndsAWaitingRead) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  int result = -1;
  std::promise<pid_t> readerTid;
  std::thread reader([&] {
    readerTid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    QueueElement e;
    result = QueueRead(&server, &e);
  });
  const bool asleep = WaitUntilBlockedIn(readerTid.get_future().get(), SYS_poll, 10000);
  QueueWakeup(&server);
  reader.join();
  EXPECT_TRUE(asleep);
  EXPECT_EQ(result, QUEUE_STOPPED);
  QueueElement e;
  EXPECT_EQ(QueueRead(&server, &e), QUEUE_STOPPED);
}

// A closed intake refuses every write from then on, also one waiting for
// room, as a server that has gone; what was written before is all read.
TEST_F(QueueTest, ClosedIntakeRefusesWritesAndGivesUpWhatItHolds) {
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  QueueClient client;
  ASSERT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_OK);
  ASSERT_TRUE(FillFromAChild());
  WaitingWriter writer;
  StartWaitingWriter(&client, &writer);
  QueueCloseIntake(&server);
  QueueCloseIntake(&server);
  EXPECT_EQ(QueueWrite(&client, RQ_TRACE, nullptr, 0), QUEUE_NOT_FOUND);
  QueueClient late;
  if (QueueOpen(VRN_QUEUE_NAME, &late) == QUEUE_OK) {
    EXPECT_EQ(QueueWrite(&late, RQ_TRACE, nullptr, 0), QUEUE_NOT_FOUND);
    QueueClose(&late);
  }
  QueueElement e;
  int rc;
  int written = 0;
  while ((rc = QueueRead(&server, &e)) == QUEUE_OK) {
    EXPECT_EQ(e.code, static_cast<uint32_t>(RQ_TRACE)) << "only what was written before";
    ++written;
  }
  writer.thread.join();
  EXPECT_TRUE(writer.asleep);
  EXPECT_EQ(rc, QUEUE_CLOSED);
  EXPECT_GT(written, 0);
  EXPECT_EQ(writer.result, QUEUE_NOT_FOUND);
  EXPECT_EQ(QueueRead(&server, &e), QUEUE_CLOSED);
  // A reader that waits when the intake closes learns it at once.
  QueueDestroy(&server);
  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  std::promise<pid_t> readerTid;
  std::thread reader([&] {
    readerTid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    QueueElement got;
    rc = QueueRead(&server, &got);
  });
  EXPECT_TRUE(WaitUntilBlockedIn(readerTid.get_future().get(), SYS_poll, 10000));
  QueueCloseIntake(&server);
  reader.join();
  EXPECT_EQ(rc, QUEUE_CLOSED);
  QueueClose(&client);
}

TEST_F(QueueTest, PathLongerThanASocketAddressStillWorks) {
  runDir = TestFolder() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/run";
  RemoveTree(runDir);
  setenv("VRN_RUNTIME_DIR", runDir.c_str(), 1);
  ASSERT_GT(SocketPath().size(), sizeof(sockaddr_un::sun_path));

  ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
  ASSERT_TRUE(Exists(SocketPath()));
  Child writer = ForkChild([] {
    QueueClient c;
    if (QueueOpen(VRN_QUEUE_NAME, &c) != QUEUE_OK) return 1;
    const char text[] = "far";
    return QueueWrite(&c, RQ_TRACE, text, sizeof(text));
  });
  const pid_t writerPid = writer.pid;
  ASSERT_EQ(WaitChild(&writer), QUEUE_OK);
  QueueElement e;
  ASSERT_EQ(QueueRead(&server, &e), QUEUE_OK);
  EXPECT_EQ(e.pid, writerPid);
  EXPECT_STREQ(reinterpret_cast<const char*>(e.data), "far");
  QueueDestroy(&server);
  EXPECT_FALSE(Exists(SocketPath()));
}

TEST_F(QueueTest, FolderInThePlaceOfTheSocketOrTheLockFails) {
  for (const char* blocker : {"VRNSERV.QUE", "VRNSERV.QUE.lock"}) {
    RemoveTree(runDir);
    ASSERT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_OK);
    QueueDestroy(&server);
    std::string path = runDir + "/QUEUES/VRNSERV/" + blocker;
    RemoveTree(path);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_FAILED) << blocker;
    EXPECT_EQ(server.fd, -1);
    EXPECT_EQ(server.lockFd, -1);
  }
}

TEST_F(QueueTest, UnsafeRuntimeDirectoryIsRefused) {
  ASSERT_EQ(mkdir(runDir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(runDir.c_str(), 0755), 0);
  EXPECT_EQ(QueueCreate(VRN_QUEUE_NAME, &server), QUEUE_FAILED);
  QueueClient client;
  EXPECT_EQ(QueueOpen(VRN_QUEUE_NAME, &client), QUEUE_FAILED);
  EXPECT_FALSE(Exists(runDir + "/QUEUES"));
}

}  // namespace
