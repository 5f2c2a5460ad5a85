#include "diff_rules.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "profile.h"

namespace {

constexpr size_t SETTING_TEXT = 256;

std::string Query(const Profile* profile, const char* key, const std::string& fallback) {
  char value[SETTING_TEXT];
  if (profile == nullptr || !ProfileQueryString(profile, "VARNEL", key, value, sizeof value)) return fallback;
  return value;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

bool DiffRules(const ParsedOptions& p, TraceReadingRules* rules, std::string* error) {
  const char* env = getenv("VRN_SERV");
  const std::string home = env ? env : "";
  Profile* profile = nullptr;
  struct stat st;
  // Joined as the server joins them.
  const std::string path = home + "/VRNSERV.INI";
  if (!home.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) profile = ProfileOpen(path.c_str());
  rules->format = p.Last("--format", Query(profile, "FORMAT", rules->format));
  rules->timeFormat = p.Last("--time-format", Query(profile, "TIME FORMAT", rules->timeFormat));
  rules->dateFormat = p.Last("--date-format", Query(profile, "DATE FORMAT", rules->dateFormat));
  if (!home.empty() || profile) {
    rules->headerLines = FileLines(Query(profile, "HEADER", home + "/header.hdr"));
    rules->footerLines = FileLines(Query(profile, "FOOTER", home + "/footer.ftr"));
  }
  if (profile) ProfileClose(profile);
  rules->marks = p.Has("--marks");
  rules->skipHeaders = p.Has("--skip-headers");
  rules->skipFooters = p.Has("--skip-footers");
  rules->skipFormFeeds = p.Has("--skip-form-feeds");
  const auto masks = p.values.find("--mask");
  if (masks != p.values.end()) {
    for (const std::string& m : masks->second) {
      rules->masks.push_back(std::make_unique<RegexText>());
      if (!rules->masks.back()->Compile(m, false, error)) return false;
    }
  }
  return true;
}
