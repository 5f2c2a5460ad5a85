#include "feed_options.h"

#include <stdlib.h>

#include "json.h"

std::vector<OptionSpec> FeedFilterSpecs() {
  return {{"--name", OPTION_VALUE}, {"--pid", OPTION_VALUE}, {"--tid", OPTION_VALUE},
          {"--grep", OPTION_VALUE}, {"-i", OPTION_FLAG},     {"--ignore-case", OPTION_FLAG}};
}

bool ReadFeedSelection(const ParsedOptions& p, FeedSelection* s, std::string* error) {
  s->filter.name = p.Last("--name");
  s->filter.pid = p.Last("--pid");
  s->filter.tid = p.Last("--tid");
  long ignored;
  for (const char* id : {"--pid", "--tid"}) {
    if (p.Has(id) && !ParseNumber(p.Last(id), 0, 4294967295L, &ignored)) {
      *error = std::string(id) + " takes a number, not '" + p.Last(id) + "'";
      return false;
    }
  }
  const bool icase = p.Has("-i") || p.Has("--ignore-case");
  if (p.Has("--grep")) {
    s->grep = std::make_unique<RegexText>();
    if (!s->grep->Compile(p.Last("--grep"), icase, error)) {
      *error = "--grep: " + *error;
      return false;
    }
  }
  return true;
}

std::string FeedLineJson(const FeedLine& l) {
  JsonObject o;
  o.Add("time", l.time);
  o.Add("pid", static_cast<int64_t>(strtoll(l.pid.c_str(), nullptr, 10)));
  o.Add("tid", static_cast<int64_t>(strtoll(l.tid.c_str(), nullptr, 10)));
  o.Add("name", l.name).Add("line", l.line).Add("text", l.text).Add("kind", l.kind);
  return o.Text();
}
