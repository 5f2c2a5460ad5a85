// The forwarding's part of the status report (vrn_status.h):
//
//   forward        STATE  TARGET  CAUSE   off, bad, unavailable, connecting,
//                                         sending or waiting; why (bad,
//                                         unavailable, waiting), else ""
//   forward-spool  QUEUED  DROPPED  SENT  lines not yet acknowledged; oldest
//                                         unsent lines dropped and messages
//                                         sent since the server started
//   forward-bad    KEY                    the setting that is bad (bad only)
#ifndef VRN_CORE_STATUS_FORWARD_STATUS_H
#define VRN_CORE_STATUS_FORWARD_STATUS_H

#include <string>

// Appends the records above to `report`. Any thread; takes only the
// forwarder's own locks.
void AppendForwardStatus(std::string* report);

#endif  // VRN_CORE_STATUS_FORWARD_STATUS_H
