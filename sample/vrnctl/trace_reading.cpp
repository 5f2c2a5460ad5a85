#include "trace_reading.h"

#include <errno.h>
#include <string.h>

#include <fstream>
#include <map>

namespace {

const char* Placeholder(LineField f) {
  switch (f) {
    case FIELD_PID: return "<pid>";
    case FIELD_TID: return "<tid>";
    case FIELD_TIME: return "<time>";
    case FIELD_DATE: return "<date>";
    case FIELD_FILE: return "<file>";
    default: return nullptr;
  }
}

}  // namespace

TraceReader::TraceReader(const TraceReadingRules& rules) : rules_(rules) {
  const TemplatePattern time = TimePattern(rules.timeFormat);
  const TemplatePattern date = DatePattern(rules.dateFormat);
  trace_ = TraceLinePattern(rules.format, time, date);
  mark_ = MarkLinePattern();
  for (const std::string& l : rules.headerLines) headers_.push_back(HeaderLinePattern(l, time, date));
  for (const std::string& l : rules.footerLines) footers_.push_back(HeaderLinePattern(l, time, date));
}

std::string TraceReader::Masked(const TemplatePattern& pattern, const LineMatch& m, const std::string& line) const {
  // The masked fields in the order they stand in the line.
  std::map<size_t, LineField> at;
  for (int f = 0; f < FIELD_COUNT; ++f)
    if (pattern.hasField[f] && Placeholder(static_cast<LineField>(f)) && m.begin[f] != std::string::npos)
      at[m.begin[f]] = static_cast<LineField>(f);
  std::string out;
  size_t pos = 0;
  for (const auto& [begin, field] : at) {
    if (begin < pos) continue;
    out.append(line, pos, begin - pos);
    out += Placeholder(field);
    pos = m.end[field];
  }
  out.append(line, pos, std::string::npos);
  for (const auto& mask : rules_.masks) out = mask->ReplaceAll(out, "<mask>");
  return out;
}

TraceLineKind TraceReader::Classify(const std::string& line, std::string* sender, std::string* masked,
                                    std::string* tid) const {
  LineMatch m;
  sender->clear();
  if (tid) tid->clear();
  if (MatchLine(trace_, line, &m)) {
    if (trace_.hasField[FIELD_NAME]) *sender = line.substr(m.begin[FIELD_NAME], m.end[FIELD_NAME] - m.begin[FIELD_NAME]);
    if (tid && trace_.hasField[FIELD_TID]) *tid = line.substr(m.begin[FIELD_TID], m.end[FIELD_TID] - m.begin[FIELD_TID]);
    *masked = Masked(trace_, m, line);
    return LINE_TRACE;
  }
  if (line == "\f") {
    *masked = line;
    return LINE_FORM_FEED;
  }
  if (MatchLine(mark_, line, &m)) {
    *masked = Masked(mark_, m, line);
    return LINE_MARK;
  }
  for (const TemplatePattern& p : headers_)
    if (MatchLine(p, line, &m)) {
      *masked = Masked(p, m, line);
      return LINE_HEADER;
    }
  for (const TemplatePattern& p : footers_)
    if (MatchLine(p, line, &m)) {
      *masked = Masked(p, m, line);
      return LINE_FOOTER;
    }
  *masked = Masked(TemplatePattern(), m, line);
  return LINE_OTHER;
}

bool TraceReader::Kept(TraceLineKind kind) const {
  switch (kind) {
    case LINE_MARK: return rules_.marks;
    case LINE_HEADER: return !rules_.skipHeaders;
    case LINE_FOOTER: return !rules_.skipFooters;
    case LINE_FORM_FEED: return !rules_.skipFormFeeds;
    default: return true;
  }
}

bool TraceReader::Read(const std::string& path, std::vector<TraceStream>* streams, std::string* error) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  std::map<std::string, size_t> index;
  const bool perSender = trace_.hasField[FIELD_NAME];
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string sender, masked, tid;
    const TraceLineKind kind = Classify(line, &sender, &masked, &tid);
    if (!Kept(kind)) continue;
    const bool ofSender = perSender && kind == LINE_TRACE;
    const std::string key = ofSender ? "=" + sender + '\t' + tid : "";
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.emplace(key, streams->size()).first;
      streams->push_back({ofSender, ofSender ? sender : "", ofSender ? tid : "", {}});
    }
    (*streams)[it->second].lines.push_back({number, line, std::move(masked)});
  }
  if (in.bad()) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  return true;
}
