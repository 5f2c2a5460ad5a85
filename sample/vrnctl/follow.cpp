// vrnctl follow: every line the server produces from now on (first the last
// N it keeps, with -n N), whatever the files and the monitor switches say,
// as plain lines or JSON, until the server ends. Started while no server
// runs, it waits for one and follows it from its first line.
#include <stdio.h>
#include <unistd.h>

#include "feed_options.h"
#include "json.h"
#include "line_colour.h"
#include "runtime_dir.h"
#include "vrnctl.h"

namespace {

// How often a server that is not there yet is looked for.
constexpr int LOOK_AGAIN_MS = 50;

// The gap line, as the client library words its own lost-lines line.
std::string GapLine(uint64_t lost) {
  return "*** " + std::to_string(lost) + " lines were lost here: this follower did not keep up";
}

}  // namespace

int RunFollow(const std::vector<std::string>& args) {
  std::vector<OptionSpec> specs = FeedFilterSpecs();
  specs.insert(specs.end(), {{"-n", OPTION_VALUE}, {"--lines", OPTION_VALUE}, {"--json", OPTION_FLAG},
                             {"--color", OPTION_OPTIONAL}, {"--colour", OPTION_OPTIONAL}});
  ParsedOptions p;
  std::string error = ParseOptions(args, specs, false, &p);
  if (error.empty() && !p.operands.empty()) error = "follow takes no operand ('" + p.operands[0] + "')";
  FeedSelection selection;
  if (error.empty()) ReadFeedSelection(p, &selection, &error);
  long kept = 0;
  const std::string lines = p.Last("-n", p.Last("--lines", "0"));
  if (error.empty() && !ParseNumber(lines, 0, 100000000, &kept)) error = "-n takes a number of lines, not '" + lines + "'";
  bool colour = false;
  const bool colourAsked = p.Has("--color") || p.Has("--colour");
  const std::string when = p.Has("--color") ? p.Last("--color") : p.Last("--colour");
  if (error.empty() && colourAsked && !ParseColourWhen(when, &colour))
    error = "--color takes always, never or auto, not '" + when + "'";
  if (!error.empty()) return SayUsageError(error), USAGE_ERROR;

  const bool json = p.Has("--json");
  LineColours colours;
  if (colour && !json) {
    colours.LoadViewRules();
    colours.MarkMatchesOf(selection.grep.get());
  }
  Feed feed;
  bool noServer = false;
  if (!feed.Subscribe(selection.filter, kept, &error, &noServer)) {
    const std::string problem = RuntimeDirProblem();
    if (!noServer || !problem.empty()) {
      fprintf(stderr, "vrnctl: %s\n", problem.empty() ? error.c_str() : problem.c_str());
      return 1;
    }
    // A follower started before the program under test (which starts the
    // server) waits for the server, as tail -F waits for its file, and then
    // misses none of its lines.
    fprintf(stderr, "vrnctl: no trace server runs in %s yet; waiting for one\n", RuntimeDirPath().c_str());
    fflush(stderr);
    while (!feed.Subscribe(selection.filter, FEED_KEPT_ALL, &error, &noServer)) {
      if (!noServer) {
        fprintf(stderr, "vrnctl: %s\n", error.c_str());
        return 1;
      }
      usleep(LOOK_AGAIN_MS * 1000);
    }
  }
  for (;;) {
    FeedEvent e = feed.Next(0);
    if (e.kind == FEED_TIMEOUT) {
      // Written out whenever the feed pauses, not line by line in a flood.
      fflush(stdout);
      e = feed.Next(-1);
    }
    if (e.kind == FEED_END) {
      fflush(stdout);
      if (e.exitCode >= 0) {
        fprintf(stderr, "vrnctl: the trace server has ended (exit code %d)\n", e.exitCode);
      } else {
        fputs("vrnctl: the trace server has ended\n", stderr);
      }
      return 0;
    }
    if (e.kind == FEED_GAP) {
      if (json) {
        printf("%s\n", JsonObject().Add("gap", static_cast<int64_t>(e.lost)).Text().c_str());
      } else {
        printf("%s\n", GapLine(e.lost).c_str());
      }
      continue;
    }
    if (!selection.Selects(e.line)) continue;
    if (json) {
      printf("%s\n", FeedLineJson(e.line).c_str());
    } else if (colour) {
      printf("%s\n", colours.Paint(e.line.line).c_str());
    } else {
      printf("%s\n", e.line.line.c_str());
    }
    if (ferror(stdout)) return 1;
  }
}
