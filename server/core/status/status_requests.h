// What the status channel does for each request line (the requests are in
// vrn_status.h): the reply, and whether the connection then closes or stays
// open until the server ends. Runs on the status thread.
#ifndef VRN_CORE_STATUS_REQUESTS_H
#define VRN_CORE_STATUS_REQUESTS_H

#include <string>
#include <vector>

#include "registry.h"
#include "status_follow.h"
#include "status_report.h"
#include "trace_output.h"

enum StatusAfterReply {
  STATUS_CLOSE,   // the reply is all; close once it is written
  STATUS_WAIT,    // keep the connection until the server ends ("wait")
  STATUS_FOLLOW,  // a subscription to the feed of lines ("follow")
};

struct StatusAnswer {
  std::string reply;
  StatusAfterReply after = STATUS_CLOSE;
  FollowRequest follow;  // for STATUS_FOLLOW: what the subscription asks for
};

// The answer to one request line (without its "\n"), from `out` (its
// registry and global file) and `counters`. `started` is the text of the
// report's "started" record. "global" requests carry out the same operations
// as the window's Global trace commands on `out`. Takes the registry's and
// the global trace's locks itself.
StatusAnswer AnswerStatusRequest(TraceOutput& out, StatusCounters& counters, const std::string& line,
                                 const std::string& started)
    LOCKS_EXCLUDED(RegistryMutex, out.globalTraceMutex, counters.lock);

// A request line's fields: split at tabs, with the channel's escapes undone.
std::vector<std::string> StatusRequestFields(const std::string& line);

#endif  // VRN_CORE_STATUS_REQUESTS_H
