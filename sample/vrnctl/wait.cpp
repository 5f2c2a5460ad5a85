// vrnctl wait --match RE: waits for a line of the server's feed that
// matches, the primitive a shell test uses instead of sleep. Exit 0 with the
// matching lines on standard output, or 124 (as timeout(1)) after the time
// limit, with the last lines of the selected senders on standard error.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <deque>

#include "feed_options.h"
#include "vrnctl.h"

namespace {

constexpr double DEFAULT_TIMEOUT_S = 30;
constexpr size_t CONTEXT_LINES = 10;
constexpr int TIMED_OUT = 124;
// How often a server that is not there yet is looked for.
constexpr int LOOK_AGAIN_MS = 50;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct WaitOptions {
  FeedSelection selection;
  RegexText match;
  std::string matchText;
  double timeoutS = DEFAULT_TIMEOUT_S;
  long count = 1;
  bool kept = false;
};

bool ParseWaitOptions(const std::vector<std::string>& args, WaitOptions* o) {
  std::vector<OptionSpec> specs = FeedFilterSpecs();
  specs.insert(specs.end(), {{"--match", OPTION_VALUE}, {"--timeout", OPTION_VALUE}, {"--count", OPTION_VALUE},
                             {"--kept", OPTION_FLAG}});
  ParsedOptions p;
  std::string error = ParseOptions(args, specs, false, &p);
  if (error.empty() && !p.operands.empty()) error = "wait takes no operand ('" + p.operands[0] + "')";
  if (error.empty() && !p.Has("--match")) error = "wait needs --match RE";
  if (error.empty()) ReadFeedSelection(p, &o->selection, &error);
  o->matchText = p.Last("--match");
  const bool icase = p.Has("-i") || p.Has("--ignore-case");
  if (error.empty() && !o->match.Compile(o->matchText, icase, &error)) error = "--match: " + error;
  if (error.empty() && p.Has("--timeout") && !ParseSeconds(p.Last("--timeout"), 86400 * 365, &o->timeoutS))
    error = "--timeout takes seconds (0.5, 30), not '" + p.Last("--timeout") + "'";
  if (error.empty() && p.Has("--count") && !ParseNumber(p.Last("--count"), 1, 1000000000, &o->count))
    error = "--count takes a number from 1, not '" + p.Last("--count") + "'";
  o->kept = p.Has("--kept");
  if (!error.empty()) return SayUsageError(error);
  return true;
}

}  // namespace

int RunWait(const std::vector<std::string>& args) {
  WaitOptions o;
  if (!ParseWaitOptions(args, &o)) return USAGE_ERROR;
  const int64_t deadline = NowMs() + static_cast<int64_t>(o.timeoutS * 1000);
  std::deque<std::string> context;
  long matched = 0;
  // A server that was not there at the start, or that came after one that
  // ended, is matched from its first line on.
  bool fromFirstLine = o.kept;
  bool everConnected = false;
  while (NowMs() < deadline) {
    Feed feed;
    std::string error;
    if (!feed.Subscribe(o.selection.filter, fromFirstLine ? FEED_KEPT_ALL : FEED_KEPT_NONE, &error)) {
      fromFirstLine = true;
      usleep(LOOK_AGAIN_MS * 1000);
      continue;
    }
    everConnected = true;
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      const FeedEvent e = feed.Next(static_cast<int>(left));
      if (e.kind == FEED_TIMEOUT) break;
      if (e.kind == FEED_END) {
        fromFirstLine = true;
        break;
      }
      if (e.kind != FEED_LINE || !o.selection.Selects(e.line)) continue;
      context.push_back(e.line.line);
      if (context.size() > CONTEXT_LINES) context.pop_front();
      if (!o.match.Search(e.line.line)) continue;
      printf("%s\n", e.line.line.c_str());
      if (++matched == o.count) {
        fflush(stdout);
        return 0;
      }
    }
  }
  fflush(stdout);
  fprintf(stderr, "vrnctl: %s within %g seconds: %ld of %ld lines matched '%s'\n",
          everConnected ? "no match" : "no trace server came", o.timeoutS, matched, o.count, o.matchText.c_str());
  if (!context.empty()) {
    fprintf(stderr, "The last lines%s:\n", o.selection.filter.name.empty() && o.selection.filter.pid.empty() &&
                                                   o.selection.filter.tid.empty() && !o.selection.grep
                                               ? ""
                                               : " of the selected senders");
    for (const std::string& line : context) fprintf(stderr, "  %s\n", line.c_str());
  }
  return TIMED_OUT;
}
