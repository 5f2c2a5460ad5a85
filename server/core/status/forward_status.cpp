#include "forward_status.h"

#include "forwarder.h"
#include "status_report.h"

void AppendForwardStatus(std::string* report) {
  const ForwardStatus s = GetForwardStatus();
  *report += std::string("forward\t") + ForwardStateName(s.state) + "\t" + EscapeStatusField(s.target.c_str()) +
             "\t" + EscapeStatusField(s.cause.c_str()) + "\n";
  *report += "forward-spool\t" + std::to_string(s.queued) + "\t" + std::to_string(s.dropped) + "\t" +
             std::to_string(s.sent) + "\n";
  if (s.state == ForwardState::Bad) *report += "forward-bad\t" + EscapeStatusField(s.badKey.c_str()) + "\n";
}
