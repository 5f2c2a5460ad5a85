#include "test_settings.h"

#include <cstdlib>

std::string Home() {
  const char* home = std::getenv("VRN_SERV");
  std::string h = home != nullptr && home[0] != '\0' ? home : "/tmp/";
  if (h.back() != '/') h += '/';
  return h;
}

std::string HomeFile(const std::string& name) { return Home() + name; }

ServerSettings TestSettings() {
  // The defaults join "/header.hdr" to the home as it is; the test's home
  // ends in "/", so drop it for the join.
  std::string home = Home();
  home.pop_back();
  ServerSettings s = DefaultSettings(home.c_str());
  SetText(s.header, HomeFile("no-header.hdr"));
  SetText(s.footer, HomeFile("no-footer.ftr"));
  SetText(s.homeDirectory, Home());
  return s;
}

void ChangeSettings(const std::function<void(ServerSettings&)>& change) {
  ServerSettings s = *CurrentSettings();
  change(s);
  ReplaceSettings(s);
}
