#include "forward_status.h"

#include "forwarder.h"
#include "vrn_status_fields.h"

void AppendForwardStatus(std::string* report) {
  const ForwardStatus s = GetForwardStatus();
  *report += std::string("forward\t") + ForwardStateName(s.state) + "\t" + EscapeStatusText(s.target) +
             "\t" + EscapeStatusText(s.cause) + "\n";
  *report += "forward-spool\t" + std::to_string(s.queued) + "\t" + std::to_string(s.dropped) + "\t" +
             std::to_string(s.sent) + "\n";
  if (s.state == ForwardState::Bad) *report += "forward-bad\t" + EscapeStatusText(s.badKey) + "\n";
}
