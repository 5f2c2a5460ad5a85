// A real rsyslogd for the forwarding tests: started by the test on 127.0.0.1
// and a free port, in a scratch folder with its own config, pid file, work
// folder and output file; never the machine's own rsyslog. It takes RELP
// (imrelp, plain or TLS) and writes every message it accepted, before it
// acknowledges it, one per line: rsyslog's own reading of the fields, then
// the message as it arrived.
//
// rsyslogd and its RELP module come from Debian's rsyslog and rsyslog-relp
// (scripts/setup.sh); without them Prepare fails and says so, so that a test
// fails clearly rather than being skipped.
#ifndef VRN_TESTS_SYSLOG_RELAY_H
#define VRN_TESTS_SYSLOG_RELAY_H

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// One RFC 5424 message, taken apart.
struct SyslogRecord {
  int pri = -1;
  std::string timestamp, host, app, procid, msgid;
  std::string sdId;                           // of the first SD element
  std::map<std::string, std::string> params;  // its parameters, unescaped
  std::string msg;
};

// Parses `raw` (no line end). False when it is not RFC 5424 with one SD element.
bool ParseSyslog5424(const std::string& raw, SyslogRecord* out);

// One line of the relay's output: what rsyslog made of the message, and the
// message itself, parsed by us.
struct RelayLine {
  std::string host, app, procid, msgid, structuredData, msg;  // rsyslog's properties
  std::string raw;
  SyslogRecord parsed;
};

struct RelayTls {
  std::string caFile, certFile, keyFile;  // the relay's own; clients must show a cert of that CA
};

class SyslogRelay {
 public:
  SyslogRelay() = default;
  SyslogRelay(const SyslogRelay&) = delete;
  SyslogRelay& operator=(const SyslogRelay&) = delete;
  ~SyslogRelay();  // kills a running rsyslogd

  // Writes the config into `dir` (made when missing) for a free port. With
  // `tls`, the input is TLS only. `perHostRun`: a second output, one file per
  // host and run under dir/hosts/, as the README's config writes them.
  bool Prepare(const std::string& dir, const RelayTls* tls, bool perHostRun, std::string* why);

  // Starts rsyslogd and waits (at most 15 s) until it listens.
  bool Start(std::string* why);
  // SIGKILL (kill -9) and reap; SIGTERM and reap.
  void Kill();
  void Stop();
  bool Running() const { return pid_ > 0; }

  uint16_t port() const { return port_; }
  std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string dir() const { return dir_; }

  // Every line of the output so far, in order.
  std::vector<RelayLine> Lines() const;
  size_t LineCount() const;
  // rsyslogd's own messages (its standard error, every run).
  std::string Log() const;

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = 0;
};

// A test CA made with certtool in `dir`: ca.pem (and its key), relay.pem /
// relay.key for 127.0.0.1 and localhost, client.pem / client.key, and a
// second, unrelated CA wrong-ca.pem. False, with why, when certtool fails.
struct TestPki {
  std::string ca, relayCert, relayKey, clientCert, clientKey, wrongCa;
};
bool MakeTestPki(const std::string& dir, TestPki* pki, std::string* why);

// True when something on this machine listens on TCP `port` (IPv4 or IPv6).
bool TcpListening(uint16_t port);

// A TCP port on 127.0.0.1 where nothing listens now (0 when none is found).
uint16_t FreeTcpPort();

// `line` cut at every `by` (a status record, a relay line).
std::vector<std::string> SplitFields(const std::string& line, char by);

#endif  // VRN_TESTS_SYSLOG_RELAY_H
