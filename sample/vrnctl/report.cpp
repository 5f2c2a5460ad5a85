#include "report.h"

#include <algorithm>
#include <sstream>

#include "channel.h"

std::vector<std::string> StatusReport::First(const std::string& kind) const {
  for (const auto& r : records)
    if (r[0] == kind) return std::vector<std::string>(r.begin() + 1, r.end());
  return {};
}

std::string StatusReport::Value(const std::string& kind) const {
  const std::vector<std::string> f = First(kind);
  return f.empty() ? "" : f[0];
}

std::vector<std::vector<std::string>> StatusReport::All(const std::string& kind, size_t fields) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : records) {
    if (r[0] != kind) continue;
    std::vector<std::string> f(r.begin() + 1, r.end());
    f.resize(std::max(f.size(), fields));
    out.push_back(f);
  }
  return out;
}

StatusReport ParseStatusReport(const std::string& text) {
  StatusReport report;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    report.records.push_back(StatusFields(line));
    if (line == "end") report.complete = true;
  }
  return report;
}

bool AskStatusReport(StatusReport* report) {
  std::string reply;
  if (!ChannelAsk("status", &reply)) return false;
  *report = ParseStatusReport(reply);
  return true;
}
