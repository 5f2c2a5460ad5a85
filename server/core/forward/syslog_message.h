// One forwarded line as an RFC 5424 syslog message:
//
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID
//       [varnel@PEN run="RUN" seq="SEQ" tid="TID" name="NAME"] MSG
//
// TIMESTAMP is the line's own time with microseconds and its UTC offset
// ("2024-05-01T13:05:09.070000+02:00", "Z" for UTC); PROCID is the sender's
// process id; MSGID the kind of line (trace, mark, registry, kill, lost,
// session). The parameter values are UTF-8 with '"', '\' and ']' escaped by a
// backslash. MSG is the formatted line in UTF-8 without a byte-order mark
// (receivers such as rsyslog keep a BOM as part of the text). Bytes that are
// not UTF-8, in the name or the line, become U+FFFD. The message is framed by
// the transport (RELP carries its length), so nothing ends it.
#ifndef VRN_CORE_FORWARD_SYSLOG_MESSAGE_H
#define VRN_CORE_FORWARD_SYSLOG_MESSAGE_H

#include <stdint.h>

#include <string>
#include <string_view>

// What stays the same for every message of a run.
struct SyslogIdentity {
  int pri = 14;
  std::string hostname;          // printable ASCII; "" gives the NILVALUE "-"
  std::string appName;           // 1 to 48 printable ASCII characters
  std::string enterpriseNumber;  // the number after "varnel@"
  std::string run;               // the run id (NewRunId)
};

// One line.
struct SyslogLine {
  std::string_view msgid;  // 1 to 32 printable ASCII characters
  uint32_t pid = 0;
  uint32_t tid = 0;
  int64_t timeUs = 0;      // microseconds since 1970-01-01 UTC
  int offsetMinutes = 0;   // the local time's offset east of UTC then
  uint64_t seq = 0;
  std::string_view name;
  std::string_view text;
};

// Appends the message of `line` to `out`.
void AppendSyslogMessage(const SyslogIdentity& id, const SyslogLine& line, std::string* out);

// Appends `text` to `out` as valid UTF-8: every byte sequence that is not
// UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate,
// anything past U+10FFFF) becomes U+FFFD, one for each maximal invalid part.
void AppendValidUtf8(std::string_view text, std::string* out);

// The local time's offset east of UTC, in minutes, at `unixSeconds`.
int LocalOffsetMinutes(int64_t unixSeconds);

// This machine's name for HOSTNAME: gethostname(), cut to 255 characters,
// every byte that is not printable ASCII replaced by '_'.
std::string SyslogHostname();

// A new run id: the UTC time of the call and 8 random hex digits,
// "20240501T130509Z-1a2b3c4d". Safe in a file name.
std::string NewRunId();

#endif  // VRN_CORE_FORWARD_SYSLOG_MESSAGE_H
