#include "status_requests.h"

#include <unistd.h>

#include "global_trace.h"
#include "status_report.h"
#include "vrn_status_fields.h"

namespace {

// The window's commands 11202 and 11203 and the clients' switch, from the shell.
StatusAnswer Global(TraceOutput& out, const std::vector<std::string>& f) {
  const std::string what = f.size() == 2 ? f[1] : "";
  if (what == "on") {
    SetGlobalTrace(out, true);
  } else if (what == "off") {
    SetGlobalTrace(out, false);
  } else if (what == "close") {
    CloseGlobalTrace(out);
  } else {
    return {"error\tglobal takes on, off or close\n", STATUS_CLOSE, {}};
  }
  return {GlobalStatusRecord(out) + "end\n", STATUS_CLOSE, {}};
}

}  // namespace

std::vector<std::string> StatusRequestFields(const std::string& line) {
  std::vector<std::string> fields = SplitStatusLine(line);
  for (std::string& f : fields) f = UnescapeStatusText(f);
  return fields;
}

StatusAnswer AnswerStatusRequest(TraceOutput& out, StatusCounters& counters, const std::string& line,
                                 const std::string& started) {
  std::vector<std::string> f = StatusRequestFields(line);
  if (f[0] == "status" && f.size() == 1) return {BuildStatusReport(out, counters, started), STATUS_CLOSE, {}};
  if (f[0] == "wait" && f.size() == 1) return {"pid\t" + std::to_string(getpid()) + "\n", STATUS_WAIT, {}};
  if (f[0] == "global") return Global(out, f);
  if (f[0] == "follow") {
    StatusAnswer a{"following\n", STATUS_FOLLOW, {}};
    std::string error;
    if (ParseFollowRequest(f, &a.follow, &error)) return a;
    return {"error\t" + EscapeStatusText(error) + "\n", STATUS_CLOSE, {}};
  }
  return {"error\tunknown request\n", STATUS_CLOSE, {}};
}
