// What vrnctl says when it finds no server.
#include <stdio.h>
#include <unistd.h>

#include "runtime_dir.h"
#include "server_log.h"
#include "start_log.h"
#include "vrnctl.h"

void ExplainNoServer(FILE* out) {
  const std::string problem = RuntimeDirProblem();
  if (!problem.empty()) {
    fprintf(out, "vrnctl: %s\n", problem.c_str());
    return;
  }
  fprintf(out, "vrnctl: no trace server is running in %s\n", RuntimeDirPath().c_str());
  const std::vector<std::string> log = StartLogTail();
  if (log.size() < 2) return;
  fprintf(out, "The last start, from its log %s:\n", ServerLogPath().c_str());
  for (const std::string& line : log) fprintf(out, "  %s\n", line.c_str());
}

void ExplainFailedConnect(FILE* out) {
  const std::string cause = StartFailureCause(getpid());
  if (!cause.empty()) {
    fprintf(out, "vrnctl: the trace server did not start: %s\n", cause.c_str());
    fprintf(out, "(from its start log %s)\n", ServerLogPath().c_str());
    return;
  }
  fprintf(out, "vrnctl: could not reach a trace server (it did not start, or did not answer within 12 "
               "seconds)\n");
  ExplainNoServer(out);
}
