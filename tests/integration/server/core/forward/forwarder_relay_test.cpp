// The forwarder against a real rsyslogd: delivery, a relay killed and started
// again, a relay that is not there, TLS, a full spool. The lines are handed
// to the forwarder directly, as the dispatcher's consumer hands them.
#include "forwarder.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "relp_link.h"
#include "scratch_dir.h"
#include "syslog_message.h"
#include "syslog_relay.h"
#include "test_files.h"

namespace {

constexpr uint32_t PID_BASE = 4100;
constexpr int SENDERS = 4;

std::atomic<uint64_t> droppedSeen{0};

ForwardHooks Hooks() {
  ForwardHooks h;
  h.dropped = [](void*, uint64_t count, uint64_t) { droppedSeen += count; };
  return h;
}

std::string LineText(uint64_t n, size_t pad) {
  return "sender " + std::to_string(n % SENDERS) + " line " + std::to_string(n / SENDERS) + std::string(pad, '=');
}

// Lines first .. first+count-1, from SENDERS senders in turn, in batches as
// the dispatcher hands them on.
void Feed(uint64_t first, uint64_t count, size_t pad = 0) {
  std::vector<ForwardInput> batch;
  std::vector<std::string> texts, names;
  for (uint64_t n = first; n < first + count; ++n) {
    texts.push_back(LineText(n, pad));
    names.push_back("sender-" + std::to_string(n % SENDERS));
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t n = first + i;
    ForwardInput in;
    in.kind = n % 10 == 0 ? ForwardKind::Registry : ForwardKind::Trace;
    in.pid = PID_BASE + static_cast<uint32_t>(n % SENDERS);
    in.tid = in.pid + 1;
    in.timeUs = 1714561509000000 + static_cast<int64_t>(n);
    in.name = names[i];
    in.text = texts[i];
    batch.push_back(in);
    if (batch.size() == 256) {
      ForwardLines(batch.data(), batch.size());
      batch.clear();
    }
  }
  ForwardLines(batch.data(), batch.size());
}

// The seqs the relay holds from this run, each with how often it came.
std::map<uint64_t, int> SeqCounts(const SyslogRelay& relay) {
  std::map<uint64_t, int> counts;
  const std::string run = GetForwardStatus().run;
  for (const RelayLine& l : relay.Lines()) {
    if (l.parsed.params.count("run") && l.parsed.params.at("run") == run) {
      ++counts[std::stoull(l.parsed.params.at("seq"))];
    }
  }
  return counts;
}

class ForwarderRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = ScratchDir("relay-" + name);
    home = dir + "home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    droppedSeen = 0;
    // The start log: what the forwarder says goes to standard error.
    logPath = dir + "stderr.log";
    fflush(stderr);
    savedStderr = dup(2);
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  void TearDown() override {
    StopForwarder(2000);
    fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
  }
  void PrepareRelay(SyslogRelay* relay, const RelayTls* tls = nullptr) {
    std::string why;
    ASSERT_TRUE(relay->Prepare(dir + "relay", tls, false, &why)) << why;
  }
  void StartRelay(SyslogRelay* relay) {
    std::string why;
    ASSERT_TRUE(relay->Start(&why)) << why;
  }
  ForwardTexts Texts(const std::string& target) const {
    ForwardTexts t = DefaultForwardTexts();
    t.target = target;
    return t;
  }
  uint64_t NextSeq() const { return GetForwardStatus().forwarded + 1; }
  std::string Log() const { return ReadFile(logPath); }

  std::string dir, home, logPath;
  int savedStderr = -1;
};

TEST_F(ForwarderRelayTest, EveryLineArrivesOnceInOrderWithItsFields) {
  SyslogRelay relay;
  PrepareRelay(&relay);
  StartRelay(&relay);
  ForwardTexts t = Texts(relay.Target());
  t.appName = "farm-app";
  t.pri = "134";
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  const uint64_t first = NextSeq();
  constexpr uint64_t N = 20000;
  Feed(0, N);
  ASSERT_TRUE(WaitFor([&] { return relay.LineCount() >= N; }, 60)) << relay.LineCount() << "\n" << Log();
  EXPECT_TRUE(WaitFor([] { return GetForwardStatus().queued == 0; }, 10));

  const std::string run = GetForwardStatus().run;
  const std::string host = SyslogHostname();
  std::map<uint32_t, uint64_t> lastSeqOfSender;
  std::map<uint64_t, int> seen;
  for (const RelayLine& l : relay.Lines()) {
    const SyslogRecord& r = l.parsed;
    ASSERT_EQ(r.sdId, "varnel@32473") << l.raw;
    const uint64_t seq = std::stoull(r.params.at("seq"));
    const uint64_t n = seq - first;
    ASSERT_LT(n, N) << l.raw;
    ++seen[seq];
    const uint32_t pid = PID_BASE + static_cast<uint32_t>(n % SENDERS);
    // rsyslog read the same fields we parse from the message.
    EXPECT_EQ(l.host, host);
    EXPECT_EQ(l.app, "farm-app");
    EXPECT_EQ(l.procid, std::to_string(pid));
    EXPECT_EQ(l.msgid, n % 10 == 0 ? "registry" : "trace");
    EXPECT_EQ(l.msg, LineText(n, 0));
    EXPECT_EQ(r.pri, 134);
    EXPECT_EQ(r.params.at("run"), run);
    EXPECT_EQ(r.params.at("tid"), std::to_string(pid + 1));
    EXPECT_EQ(r.params.at("name"), "sender-" + std::to_string(n % SENDERS));
    EXPECT_EQ(r.timestamp.substr(19, 7), "." + std::string(6 - std::to_string(n).size(), '0') + std::to_string(n))
        << r.timestamp;
    EXPECT_GT(seq, lastSeqOfSender[pid]) << "out of order for " << pid;
    lastSeqOfSender[pid] = seq;
  }
  EXPECT_EQ(seen.size(), N);
  for (const auto& s : seen) EXPECT_EQ(s.second, 1) << "seq " << s.first;

  // A normal stop confirms what was sent: the next start has nothing to send again.
  StopForwarder(2000);
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  EXPECT_EQ(GetForwardStatus().queued, 0u);
}

TEST_F(ForwarderRelayTest, RelayKilledAndStartedAgainLosesNothing) {
  SyslogRelay relay;
  PrepareRelay(&relay);
  StartRelay(&relay);
  ASSERT_EQ(StartForwarder(Texts(relay.Target()), home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  const uint64_t first = NextSeq();
  constexpr uint64_t N = 40000;
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    for (uint64_t n = 0; n < N; n += 400) {
      Feed(n, 400);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fed = true;
  });
  if (!WaitFor([&] { return relay.LineCount() >= N / 4; }, 60)) {
    feeder.join();
    FAIL() << "the relay got " << relay.LineCount() << " lines\n" << Log();
  }
  relay.Kill();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the outage the scenario asks for
  std::string why;
  const bool restarted = relay.Start(&why);
  feeder.join();
  ASSERT_TRUE(restarted) << why;
  const bool all = WaitFor([&] { return SeqCounts(relay).size() >= N; }, 90);
  const std::map<uint64_t, int> counts = SeqCounts(relay);
  if (!all) {
    for (uint64_t s = first; s < first + N; ++s) {
      if (!counts.count(s)) ADD_FAILURE() << "seq " << s << " missing (first " << first << ")";
    }
    FAIL() << counts.size() << " of " << N << "\n" << Log() << relay.Log() << "queued "
           << GetForwardStatus().queued;
  }
  std::vector<uint64_t> twice;
  for (uint64_t s = first; s < first + N; ++s) {
    if (counts.at(s) > 1) twice.push_back(s);
  }
  // Duplicates only around the fault: at most a window's worth, close together.
  EXPECT_LE(twice.size(), static_cast<size_t>(RELP_WINDOW)) << twice.size();
  printf("duplicates around the fault: %zu\n", twice.size());
  if (!twice.empty()) {
    EXPECT_LE(twice.back() - twice.front(), static_cast<uint64_t>(2 * RELP_WINDOW));
  }
  EXPECT_NE(Log().find("the relay answers again"), std::string::npos) << Log();
}

TEST_F(ForwarderRelayTest, NoRelayYetThenTheQueueDrains) {
  // Nothing that resolves, then nothing that listens: both said with the cause.
  ASSERT_EQ(StartForwarder(Texts("no-such-relay.invalid:2514"), home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().state == ForwardState::Waiting; }, 30));
  EXPECT_NE(GetForwardStatus().cause.find("cannot resolve no-such-relay.invalid"), std::string::npos)
      << GetForwardStatus().cause;
  StopForwarder(2000);

  SyslogRelay relay;
  PrepareRelay(&relay);
  ASSERT_EQ(StartForwarder(Texts(relay.Target()), home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  const uint64_t first = NextSeq();
  Feed(0, 3000);
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().retrySeconds >= 2; }, 30));  // backing off
  ForwardStatus s = GetForwardStatus();
  EXPECT_EQ(s.state, ForwardState::Waiting);
  EXPECT_NE(s.cause.find("refused the connection"), std::string::npos) << s.cause;
  EXPECT_EQ(s.queued, 3000u);
  const std::string log = Log();
  const size_t said = log.find("refused the connection");
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("refused the connection", said + 1), std::string::npos) << "said once:\n" << log;

  StartRelay(&relay);
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().queued == 0; }, 90)) << Log();
  const std::map<uint64_t, int> counts = SeqCounts(relay);
  EXPECT_EQ(counts.size(), 3000u);
  EXPECT_EQ(counts.begin()->first, first);
  EXPECT_EQ(GetForwardStatus().state, ForwardState::Sending);
}

// A plain TCP listener that keeps what the first client sends.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  std::string got;
  std::thread thread;
  std::atomic<bool> connected{false};
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    thread = std::thread([this] {
      const int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      connected = true;
      char buffer[4096];
      pollfd p = {c, POLLIN, 0};
      // Until the client gives up (it gets no answer) or 15 s pass.
      while (poll(&p, 1, 15000) == 1) {
        const ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      close(c);
    });
  }
  ~Listener() {
    shutdown(fd, SHUT_RDWR);
    close(fd);
    if (thread.joinable()) thread.join();
  }
};

TEST_F(ForwarderRelayTest, TlsWorksAWrongCaIsRefusedNothingGoesInTheClear) {
  TestPki pki;
  std::string why;
  ASSERT_TRUE(MakeTestPki(dir + "pki", &pki, &why)) << why;
  RelayTls tls{pki.ca, pki.relayCert, pki.relayKey};
  SyslogRelay relay;
  PrepareRelay(&relay, &tls);
  StartRelay(&relay);
  ForwardTexts t = Texts(relay.Target());
  t.tls = "1";
  t.caFile = pki.ca;
  t.certFile = pki.clientCert;
  t.keyFile = pki.clientKey;
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  Feed(0, 500);
  ASSERT_TRUE(WaitFor([&] { return relay.LineCount() >= 500; }, 60)) << Log() << relay.Log();
  EXPECT_TRUE(GetForwardStatus().tls);

  // A relay whose certificate our CA did not sign: refused, said, nothing sent.
  const size_t before = relay.LineCount();
  t.caFile = pki.wrongCa;
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  Feed(500, 10);
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().state == ForwardState::Waiting; }, 30));
  EXPECT_NE(GetForwardStatus().cause.find("certificate"), std::string::npos) << GetForwardStatus().cause;
  EXPECT_EQ(relay.LineCount(), before);
  EXPECT_EQ(GetForwardStatus().queued, 10u);

  // To a listener that is not TLS: what comes is a TLS handshake, no RELP.
  Listener plain;
  t.caFile = pki.ca;
  t.target = "127.0.0.1:" + std::to_string(plain.port);
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  ASSERT_TRUE(WaitFor([&] { return plain.connected.load(); }, 30));
  StopForwarder(2000);
  plain.thread.join();  // the forwarder's connection is closed
  ASSERT_GE(plain.got.size(), 5u);
  EXPECT_EQ(plain.got[0], '\x16');  // a TLS handshake record
  EXPECT_EQ(plain.got[1], '\x03');
  for (const char* clear : {"syslog", "open", "relp_version", "sender "})
    EXPECT_EQ(plain.got.find(clear), std::string::npos) << clear;
}

TEST_F(ForwarderRelayTest, AFullSpoolDropsTheOldestAndCountsThem) {
  SyslogRelay relay;
  PrepareRelay(&relay);  // not started: the lines wait in the spool
  ForwardTexts t = Texts(relay.Target());
  t.spoolLimitMb = "1";
  ASSERT_EQ(StartForwarder(t, home, Hooks()), ForwardState::Connecting) << GetForwardStatus().cause;
  const uint64_t first = NextSeq();
  constexpr uint64_t N = 3000;  // about 3 MB of messages
  Feed(0, N, 900);
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().dropped > 0 && droppedSeen > 0; }, 30));
  ASSERT_TRUE(WaitFor([&] { return GetForwardStatus().queued + GetForwardStatus().dropped == N; }, 30));
  const ForwardStatus s = GetForwardStatus();
  EXPECT_EQ(droppedSeen.load(), s.dropped);
  EXPECT_LT(s.queued * 900, 1024u * 1024);

  StartRelay(&relay);
  ASSERT_TRUE(WaitFor([] { return GetForwardStatus().queued == 0; }, 60)) << Log();
  const std::map<uint64_t, int> counts = SeqCounts(relay);
  // The newest lines came, all of them; the oldest did not.
  ASSERT_EQ(counts.size(), s.queued);
  EXPECT_EQ(counts.begin()->first, first + s.dropped);
  EXPECT_EQ(counts.rbegin()->first, first + N - 1);
}

}  // namespace
