// vrnctl global on|off|close: the window's Global trace commands from the
// shell. The server carries them out with the same operations as the
// window's menu and answers with the state they left.
#include <stdio.h>

#include "channel.h"
#include "report.h"
#include "vrnctl.h"

int RunGlobal(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off" && args[0] != "close"))
    return SayUsageError(args.size() == 1 ? "global takes on, off or close, not '" + args[0] + "'"
                                          : "global takes one of on, off or close"),
           USAGE_ERROR;
  std::string reply;
  if (!ChannelAsk(RequestLine({"global", args[0]}), &reply)) {
    ExplainNoServer(stderr);
    return 1;
  }
  const StatusReport report = ParseStatusReport(reply);
  const std::vector<std::string> global = report.First("global");
  if (global.size() < 2) {
    fputs("vrnctl: the server did not carry out the request (is it older than this vrnctl?)\n", stderr);
    return 1;
  }
  const std::string file = UnescapeField(global[1]);
  if (args[0] == "on" && global[0] != "on") {
    fprintf(stderr, "vrnctl: the global trace file %s could not be opened\n", file.c_str());
    return 1;
  }
  printf("global trace %s (%s)\n", global[0].c_str(), file.c_str());
  return 0;
}
