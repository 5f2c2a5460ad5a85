// The server's status channel and start log: names and record kinds. Data
// only. The channel is not the request queue: clients keep talking to the
// queue in its own wire format, and only tools (vrnctl) use this.
//
// The status socket is a Unix stream socket at VRN_STATUS_NAME in the runtime
// directory, mode 0600, served by the running server for its own user only
// (the peer's user id is checked with SO_PEERCRED). A tool connects, sends
// one request line and reads the reply until the server closes the
// connection:
//
//   "status\n"  the reply is a status report (below), then the server closes.
//   "wait\n"    the reply is the line "pid\tPID\n" at once; the connection
//               stays open until the server ends, when it writes
//               "exit\tCODE\n" with its exit code (after every trace file is
//               closed) and closes. A connection that ends without that line
//               means the server ended some other way (a signal, a crash).
//   "global\tWHAT\n"  WHAT on, off or close: what the window's Global trace
//               commands do; the reply is the "global" record (below) and
//               "end".
//   "follow[\tKEY\tVALUE]...\n"  a subscription to every line the server
//               produces. Keys: "kept" N or "all" (first the last N of the
//               lines the server keeps), "name" (the sender's registered name,
//               exactly), "pid", "tid"; lines that pass all the filters given
//               come. The reply is "following\n", the kept lines, then every
//               later line as it comes, until the server ends ("exit\tCODE\n")
//               or the tool hangs up. One line record each:
//                 line  SEQ  KIND  TIME  PID  TID  NAME  TEXT  LINE
//               SEQ numbers the server's lines; KIND is trace, mark, registry,
//               kill, lost (the client library's report of lines it lost) or
//               session (a child session's end, as the window's box says it);
//               TIME is RFC 3339 with the local offset, to the finest clock
//               the line has; NAME is "" for a sender that is not registered;
//               TEXT is the message alone and LINE the line as the files get
//               it. "lost\tCOUNT\n" stands where COUNT lines were dropped
//               because the tool did not keep up.
//
// A request the server does not take gets "error\tTEXT\n" and the
// connection closes. A request line must be complete within a second. A tool
// that connects while the server serves as many connections as it takes gets
// "busy\tTEXT\n", and the connection closes.
//
// A status report is lines of tab-separated fields, the record kind first.
// Text fields are escaped: "\\" for a backslash, "\t", "\n", "\r", and
// "\xHH" for any other byte below 0x20. Readers ignore kinds and trailing
// fields they do not know, so records and counters can be added freely.
//
//   format   1                          first line; the report's format
//   version  TEXT                       the server's version
//   pid      PID
//   started  YYYY-MM-DD hh:mm:ss        local time the status channel opened
//   home     TEXT                       the home directory ($VRN_SERV)
//   runtime  TEXT                       the runtime directory
//   filemode thread|process             the "FILE MODE" setting
//   window   shown|offscreen            a window on a display, or none
//   global   on|off|closed  TEXT  DUMP  UNKNOWN
//                                       global trace file state, its name, and
//                                       the "TRACE DUMP" and "TRACE UNKNOWN"
//                                       settings (1 or 0)
//   forward  STATE  TARGET  CAUSE       forwarding to a syslog relay: off, bad,
//                                       unavailable, connecting, sending or
//                                       waiting, the TARGET setting, and why
//   forward-spool  QUEUED  DROPPED  SENT  lines waiting for the relay's
//                                       acknowledgement, oldest unsent lines
//                                       dropped, messages sent (since start)
//   forward-bad  KEY                    the forwarding setting that is bad
//   counter  NAME  VALUE                one line per registered counter
//   process  PID  on|off  FILE  NAME  APPEND  MONITOR
//                                       one per registered process ("" FILE:
//                                       none open); tracing, append and
//                                       monitor switches on|off
//   thread   PID  TID  on|off  FILE  NAME  APPEND  MONITOR
//   session  ID  PID  TITLE
//   unfiled  PID  COUNT                 one per process whose senders that are
//                                       not registered sent trace lines that
//                                       went to no file (pid 0: the processes
//                                       past the first 1024)
//   end                                 last line: the report is complete
#ifndef VRN_STATUS_H
#define VRN_STATUS_H

#define VRN_STATUS_NAME "\\vrnserv.status"
// Standard error of a server that a client started detached; emptied at each
// such start.
#define VRN_SERVER_LOG_NAME "\\vrnserv.log"
// The window toolkit's own messages of such a server, kept apart from the
// start log so that its warnings never read as the cause of a failure;
// emptied at each start.
#define VRN_TOOLKIT_LOG_NAME "\\vrnserv.toolkit.log"

#define VRN_STATUS_FORMAT 1

#endif  // VRN_STATUS_H
