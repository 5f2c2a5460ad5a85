#include "syslog_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "test_files.h"

namespace {

const char RSYSLOGD[] = "/usr/sbin/rsyslogd";

std::string RelpModule() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/rsyslog", "/usr/lib/rsyslog", "/usr/lib64/rsyslog"}) {
    const std::string path = std::string(dir) + "/imrelp.so";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

// The next space-separated field of `s` from `*at`.
std::string Field(const std::string& s, size_t* at) {
  const size_t end = s.find(' ', *at);
  const std::string f = s.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
  *at = end == std::string::npos ? s.size() : end + 1;
  return f;
}

}  // namespace

bool ParseSyslog5424(const std::string& raw, SyslogRecord* out) {
  SyslogRecord r;
  if (raw.size() < 4 || raw[0] != '<') return false;
  const size_t close = raw.find('>');
  if (close == std::string::npos || raw.compare(close + 1, 2, "1 ") != 0) return false;
  r.pri = std::stoi(raw.substr(1, close - 1));
  size_t at = close + 3;
  r.timestamp = Field(raw, &at);
  r.host = Field(raw, &at);
  r.app = Field(raw, &at);
  r.procid = Field(raw, &at);
  r.msgid = Field(raw, &at);
  if (at >= raw.size() || raw[at] != '[') return false;
  ++at;
  const size_t idEnd = raw.find(' ', at);
  if (idEnd == std::string::npos) return false;
  r.sdId = raw.substr(at, idEnd - at);
  at = idEnd;
  while (at < raw.size() && raw[at] == ' ') {
    const size_t eq = raw.find("=\"", at);
    if (eq == std::string::npos) return false;
    const std::string name = raw.substr(at + 1, eq - at - 1);
    std::string value;
    size_t i = eq + 2;
    for (; i < raw.size() && raw[i] != '"'; ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() &&
          (raw[i + 1] == '"' || raw[i + 1] == '\\' || raw[i + 1] == ']')) {
        ++i;
      }
      value += raw[i];
    }
    if (i >= raw.size()) return false;
    r.params[name] = value;
    at = i + 1;
  }
  if (at >= raw.size() || raw[at] != ']') return false;
  ++at;
  if (at < raw.size() && raw[at] == ' ') ++at;
  r.msg = raw.substr(at);
  *out = r;
  return true;
}

SyslogRelay::~SyslogRelay() { Kill(); }

bool SyslogRelay::Prepare(const std::string& dir, const RelayTls* tls, bool perHostRun, std::string* why) {
  if (access(RSYSLOGD, X_OK) != 0 || RelpModule().empty()) {
    *why = "rsyslogd with its RELP input is not installed (Debian: rsyslog, rsyslog-relp): "
           "run scripts/setup.sh";
    return false;
  }
  dir_ = dir;
  mkdir(dir_.c_str(), 0700);
  mkdir((dir_ + "/work").c_str(), 0700);
  port_ = FreeTcpPort();
  if (port_ == 0) {
    *why = "no free TCP port on 127.0.0.1";
    return false;
  }
  std::ostringstream c;
  c << "global(workDirectory=\"" << dir_ << "/work\" maxMessageSize=\"64k\")\n"
    << "module(load=\"imrelp\")\n";
  if (perHostRun) c << "module(load=\"mmpstrucdata\")\n";
  c << "template(name=\"fields\" type=\"string\" string=\"%hostname%\\t%app-name%\\t%procid%\\t%msgid%\\t"
       "%structured-data%\\t%msg%\\t%rawmsg%\\n\")\n";
  if (perHostRun) {
    c << "template(name=\"perHostRun\" type=\"string\" string=\"" << dir_
      << "/hosts/%hostname%/%$!rfc5424-sd!varnel@32473!run%.log\")\n";
  }
  // Direct: the file has the line before imrelp acknowledges it, so a kill -9
  // of rsyslogd never takes an acknowledged line with it.
  c << "ruleset(name=\"relp\" queue.type=\"Direct\") {\n"
    << "  action(type=\"omfile\" file=\"" << dir_ << "/out.log\" template=\"fields\")\n";
  if (perHostRun) {
    c << "  action(type=\"mmpstrucdata\")\n"
      << "  action(type=\"omfile\" dynaFile=\"perHostRun\" template=\"RSYSLOG_SyslogProtocol23Format\")\n";
  }
  c << "}\n"
    << "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" << port_ << "\" ruleset=\"relp\"";
  if (tls != nullptr) {
    c << " tls=\"on\" tls.caCert=\"" << tls->caFile << "\" tls.myCert=\"" << tls->certFile
      << "\" tls.myPrivKey=\"" << tls->keyFile << "\" tls.authMode=\"certvalid\"";
  }
  c << ")\n";
  WriteFile(dir_ + "/rsyslog.conf", c.str());
  return true;
}

bool SyslogRelay::Start(std::string* why) {
  if (pid_ > 0) return true;
  const std::string conf = dir_ + "/rsyslog.conf";
  const std::string pidFile = dir_ + "/rsyslogd.pid";
  const std::string log = dir_ + "/rsyslogd.log";
  unlink(pidFile.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    setpgid(0, 0);
    execl(RSYSLOGD, RSYSLOGD, "-n", "-f", conf.c_str(), "-i", pidFile.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    *why = "fork failed";
    return false;
  }
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    if (TcpListening(port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      *why = "rsyslogd ended at its start: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *why = "rsyslogd did not listen on port " + std::to_string(port_) + " within 15 s: " + Log();
  Kill();
  return false;
}

void SyslogRelay::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

void SyslogRelay::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (WaitChildExit(pid_, 20) < 0) kill(pid_, SIGKILL);
  pid_ = 0;
}

std::vector<RelayLine> SyslogRelay::Lines() const {
  std::vector<RelayLine> lines;
  std::ifstream in(dir_ + "/out.log");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = SplitFields(line, '\t');
    if (f.size() < 7) continue;  // a line cut short by a kill: not acknowledged
    // A line cut short and the next one glued to it: the next one is the
    // last seven fields, its host glued to the cut line (the raw message
    // says it again).
    if (f.size() > 7) f.erase(f.begin(), f.end() - 7);
    RelayLine r;
    r.host = f[0];
    r.app = f[1];
    r.procid = f[2];
    r.msgid = f[3];
    r.structuredData = f[4];
    r.msg = f[5];
    r.raw = f[6];
    ParseSyslog5424(r.raw, &r.parsed);
    lines.push_back(r);
  }
  return lines;
}

size_t SyslogRelay::LineCount() const {
  std::ifstream in(dir_ + "/out.log");
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::string SyslogRelay::Log() const { return ReadFile(dir_ + "/rsyslogd.log"); }

uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

std::vector<std::string> SplitFields(const std::string& line, char by) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == by) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

bool TcpListening(uint16_t port) {
  char hex[8];
  snprintf(hex, sizeof hex, ":%04X ", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && (local + " ").find(hex) != std::string::npos) return true;
    }
  }
  return false;
}

bool MakeTestPki(const std::string& dir, TestPki* pki, std::string* why) {
  mkdir(dir.c_str(), 0700);
  auto run = [&](const std::vector<std::string>& args) {
    const ChildResult r = RunChild(args, dir, {}, 60);
    if (r.exitCode != 0) *why = args[0] + " " + args[1] + " failed: " + r.err;
    return r.exitCode == 0;
  };
  auto key = [&](const std::string& name) {
    return run({"certtool", "--generate-privkey", "--key-type=ecdsa", "--outfile", dir + "/" + name});
  };
  auto selfSigned = [&](const std::string& name, const std::string& cn) {
    WriteFile(dir + "/" + name + ".tmpl", "cn = \"" + cn + "\"\nca\ncert_signing_key\nexpiration_days = 3\n");
    return key(name + ".key") && run({"certtool", "--generate-self-signed", "--load-privkey", dir + "/" + name + ".key",
                                      "--template", dir + "/" + name + ".tmpl", "--outfile", dir + "/" + name + ".pem"});
  };
  auto signedBy = [&](const std::string& name, const std::string& lines) {
    WriteFile(dir + "/" + name + ".tmpl", lines + "signing_key\nexpiration_days = 3\n");
    return key(name + ".key") &&
           run({"certtool", "--generate-certificate", "--load-privkey", dir + "/" + name + ".key",
                "--load-ca-certificate", dir + "/ca.pem", "--load-ca-privkey", dir + "/ca.key", "--template",
                dir + "/" + name + ".tmpl", "--outfile", dir + "/" + name + ".pem"});
  };
  if (!selfSigned("ca", "Varnel test CA") || !selfSigned("wrong-ca", "Some other CA") ||
      !signedBy("relay", "cn = \"127.0.0.1\"\nip_address = \"127.0.0.1\"\ndns_name = \"localhost\"\ntls_www_server\n") ||
      !signedBy("client", "cn = \"varnel client\"\ntls_www_client\n")) {
    return false;
  }
  pki->ca = dir + "/ca.pem";
  pki->wrongCa = dir + "/wrong-ca.pem";
  pki->relayCert = dir + "/relay.pem";
  pki->relayKey = dir + "/relay.key";
  pki->clientCert = dir + "/client.pem";
  pki->clientKey = dir + "/client.key";
  return true;
}
