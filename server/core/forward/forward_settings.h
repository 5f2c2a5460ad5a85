// The forwarding settings: the texts of the profile section [VARNEL FORWARD]
// and what they mean once checked.
//
// Every value is a text, as the user typed it; nothing is trimmed. An empty or
// missing TARGET turns forwarding off and the other keys are not looked at.
// Otherwise every key is checked in the order of FORWARD_KEYS, and the first
// bad one turns forwarding off: the problem names that key and says why, in
// one line for the start log and the status report.
#ifndef VRN_CORE_FORWARD_FORWARD_SETTINGS_H
#define VRN_CORE_FORWARD_FORWARD_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The profile section that holds the keys below.
constexpr const char FORWARD_SECTION[] = "VARNEL FORWARD";

// The section's values, one member per key, as texts.
struct ForwardTexts {
  std::string target;            // "TARGET"  host:port, [v6 address]:port; "" off
  std::string tls;               // "TLS"  "0" plain RELP, "1" TLS
  std::string caFile;            // "CA FILE"
  std::string certFile;          // "CERT FILE"
  std::string keyFile;           // "KEY FILE"
  std::string appName;           // "APP NAME"
  std::string pri;               // "PRI"  facility * 8 + severity
  std::string enterpriseNumber;  // "ENTERPRISE NUMBER"  the SD-ID's number
  std::string allLines;          // "ALL LINES"  "0" the global file's lines, "1" every line
  std::string spoolLimitMb;      // "SPOOL LIMIT MB"
};

// One key: its name in the profile, its default text and its member.
struct ForwardKey {
  const char* key;
  const char* defaultText;
  std::string ForwardTexts::*member;
};

// The keys in the order they are checked, read and written.
constexpr size_t FORWARD_KEY_COUNT = 10;
extern const ForwardKey FORWARD_KEYS[FORWARD_KEY_COUNT];

// Every key at its default: TARGET "" (off), TLS "0", the files "", APP NAME
// "varnel", PRI "14" (user.info), ENTERPRISE NUMBER "32473", ALL LINES "0",
// SPOOL LIMIT MB "256".
ForwardTexts DefaultForwardTexts();

// Limits of the numbers.
constexpr int FORWARD_PRI_MAX = 191;  // facility 23, severity 7
constexpr uint64_t FORWARD_SPOOL_MB_MAX = 1024 * 1024;
constexpr size_t FORWARD_APP_NAME_MAX = 48;  // RFC 5424 APP-NAME
// "varnel@" and the number together stay within an SD-NAME's 32 characters.
constexpr size_t FORWARD_ENTERPRISE_MAX = 32 - 7;

// The settings once checked.
struct ForwardConfig {
  std::string host;  // without brackets for an IPv6 address
  uint16_t port = 0;
  bool tls = false;
  std::string caFile, certFile, keyFile;  // used only with tls
  std::string appName;
  int pri = 14;
  std::string enterpriseNumber;
  bool allLines = false;
  uint64_t spoolLimitBytes = 0;
};

enum ForwardCheck {
  FORWARD_OFF = 0,  // TARGET empty: nothing to do, nothing wrong
  FORWARD_ON = 1,   // every key good; the config is filled
  FORWARD_BAD = 2   // a key is bad: forwarding stays off
};

// Why a key is bad: the key's name and one line that names it and says why,
// such as "SPOOL LIMIT MB" "abc" is not a number from 1 to 1048576.
struct ForwardProblem {
  const char* key = nullptr;
  std::string text;
};

// Checks `texts`. FORWARD_ON fills `config`; FORWARD_BAD fills `problem` (the
// first bad key in FORWARD_KEYS order). With TLS "1" the three files must be
// regular files that can be opened for reading (relative names from the
// working directory, the home directory of a running server).
ForwardCheck CheckForwardTexts(const ForwardTexts& texts, ForwardConfig* config,
                               ForwardProblem* problem);

// Splits a TARGET into host and port. False, with `why` saying it, when there
// is no port, the port is not a number from 1 to 65535, the host is empty, or
// an IPv6 address has no brackets.
bool SplitTarget(const std::string& target, std::string* host, uint16_t* port, std::string* why);

#endif  // VRN_CORE_FORWARD_FORWARD_SETTINGS_H
