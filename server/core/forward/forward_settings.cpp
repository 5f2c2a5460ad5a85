#include "forward_settings.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

const ForwardKey FORWARD_KEYS[FORWARD_KEY_COUNT] = {
    {"TARGET", "", &ForwardTexts::target},
    {"TLS", "0", &ForwardTexts::tls},
    {"CA FILE", "", &ForwardTexts::caFile},
    {"CERT FILE", "", &ForwardTexts::certFile},
    {"KEY FILE", "", &ForwardTexts::keyFile},
    {"APP NAME", "varnel", &ForwardTexts::appName},
    {"PRI", "14", &ForwardTexts::pri},
    {"ENTERPRISE NUMBER", "32473", &ForwardTexts::enterpriseNumber},
    {"ALL LINES", "0", &ForwardTexts::allLines},
    {"SPOOL LIMIT MB", "256", &ForwardTexts::spoolLimitMb},
};

ForwardTexts DefaultForwardTexts() {
  ForwardTexts t;
  for (const ForwardKey& k : FORWARD_KEYS) t.*k.member = k.defaultText;
  return t;
}

namespace {

// A whole number of decimal digits only (no sign, no spaces) from `low` to
// `high`; leading zeros are allowed, "007" is 7.
bool ParseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

// Fills `problem` (when given); false, so that a check can return it.
bool Bad(ForwardProblem* problem, const char* key, const std::string& why) {
  if (problem != nullptr) {
    problem->key = key;
    problem->text = std::string("\"") + key + "\" " + why;
  }
  return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A file that TLS needs: present, a regular file, readable by us.
bool CheckTlsFile(const char* key, const std::string& name, ForwardProblem* problem) {
  if (name.empty()) return Bad(problem, key, "is empty; TLS=1 needs it");
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Bad(problem, key, Quoted(name) + " cannot be read: " + strerror(errno));
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char byte;
  const bool readable = regular && read(fd, &byte, 1) >= 0;
  const int readError = errno;
  close(fd);
  if (!regular) return Bad(problem, key, Quoted(name) + " is not a regular file");
  if (!readable) return Bad(problem, key, Quoted(name) + " cannot be read: " + strerror(readError));
  return true;
}

// RFC 5424 PRINTUSASCII: the visible characters, no space.
bool PrintableAscii(const std::string& text) {
  for (char c : text)
    if (c < 33 || c > 126) return false;
  return true;
}

// An enterprise number as an SD-ID carries it: digits, or dotted groups of
// digits ("32473", "32473.1.2").
bool EnterpriseNumber(const std::string& text) {
  if (text.empty() || text.size() > FORWARD_ENTERPRISE_MAX) return false;
  bool digitBefore = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

}  // namespace

bool SplitTarget(const std::string& target, std::string* host, uint16_t* port, std::string* why) {
  std::string h;
  std::string p;
  if (!target.empty() && target[0] == '[') {
    const size_t close = target.find(']');
    if (close == std::string::npos) {
      *why = "has a \"[\" without its \"]\"";
      return false;
    }
    h = target.substr(1, close - 1);
    if (close + 1 >= target.size() || target[close + 1] != ':') {
      *why = "has no port after the bracketed address; write [address]:port";
      return false;
    }
    p = target.substr(close + 2);
  } else {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
      *why = "has no port; write host:port";
      return false;
    }
    h = target.substr(0, colon);
    p = target.substr(colon + 1);
    if (h.find(':') != std::string::npos) {
      *why = "holds an IPv6 address without brackets; write [address]:port";
      return false;
    }
  }
  if (h.empty()) {
    *why = "has no host before the port";
    return false;
  }
  for (char c : h) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']' || c == '/') {
      *why = "has a host that holds a space, a bracket or a slash";
      return false;
    }
  }
  uint64_t n = 0;
  if (!ParseNumber(p, 1, 65535, &n)) {
    *why = "has a port " + Quoted(p) + " that is not a number from 1 to 65535";
    return false;
  }
  *host = h;
  *port = static_cast<uint16_t>(n);
  return true;
}

ForwardCheck CheckForwardTexts(const ForwardTexts& t, ForwardConfig* config, ForwardProblem* problem) {
  if (t.target.empty()) return FORWARD_OFF;
  ForwardConfig c;
  std::string why;
  uint64_t n = 0;
  if (!SplitTarget(t.target, &c.host, &c.port, &why)) {
    Bad(problem, "TARGET", Quoted(t.target) + " " + why);
    return FORWARD_BAD;
  }
  if (t.tls != "0" && t.tls != "1") {
    Bad(problem, "TLS", Quoted(t.tls) + " is neither 0 nor 1");
    return FORWARD_BAD;
  }
  c.tls = t.tls == "1";
  if (c.tls) {
    if (!CheckTlsFile("CA FILE", t.caFile, problem) || !CheckTlsFile("CERT FILE", t.certFile, problem) ||
        !CheckTlsFile("KEY FILE", t.keyFile, problem)) {
      return FORWARD_BAD;
    }
    c.caFile = t.caFile;
    c.certFile = t.certFile;
    c.keyFile = t.keyFile;
  }
  if (t.appName.empty() || t.appName.size() > FORWARD_APP_NAME_MAX || !PrintableAscii(t.appName)) {
    Bad(problem, "APP NAME", Quoted(t.appName) + " is not 1 to 48 visible ASCII characters");
    return FORWARD_BAD;
  }
  c.appName = t.appName;
  if (!ParseNumber(t.pri, 0, FORWARD_PRI_MAX, &n)) {
    Bad(problem, "PRI", Quoted(t.pri) + " is not a number from 0 to 191");
    return FORWARD_BAD;
  }
  c.pri = static_cast<int>(n);
  if (!EnterpriseNumber(t.enterpriseNumber)) {
    Bad(problem, "ENTERPRISE NUMBER",
        Quoted(t.enterpriseNumber) + " is not a number (digits, or groups of digits joined by dots)");
    return FORWARD_BAD;
  }
  c.enterpriseNumber = t.enterpriseNumber;
  if (t.allLines != "0" && t.allLines != "1") {
    Bad(problem, "ALL LINES", Quoted(t.allLines) + " is neither 0 nor 1");
    return FORWARD_BAD;
  }
  c.allLines = t.allLines == "1";
  if (!ParseNumber(t.spoolLimitMb, 1, FORWARD_SPOOL_MB_MAX, &n)) {
    Bad(problem, "SPOOL LIMIT MB", Quoted(t.spoolLimitMb) + " is not a number from 1 to 1048576");
    return FORWARD_BAD;
  }
  c.spoolLimitBytes = n * 1024 * 1024;
  if (config != nullptr) *config = c;
  return FORWARD_ON;
}
