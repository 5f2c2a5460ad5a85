// The English help document against the English resource module: every panel
// that the module's help tables name has its section, the index and the help
// on help exist, sections do not nest, and every link leads to a section.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "resource_module.h"
#include "vrn_resource_ids.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class HelpDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module = OpenResourceModule((Env("VRN_LIB_DIR") + "/varnel/libvrnrscgb.so").c_str());
    if (!module) return;
    // Where the server looks: <program dir>/../share/varnel/help/<help name>.
    std::ifstream in(Env("VRN_BIN_DIR") + "/../share/varnel/help/" + ResModuleInfo(module)->helpName);
    std::stringstream s;
    s << in.rdbuf();
    html = s.str();
    const std::regex section("<section[^>]*\\bid\\s*=\\s*\"([^\"]+)\"", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), section); it != std::sregex_iterator(); ++it)
      ++sections[(*it)[1].str()];
  }
  static void TearDownTestSuite() { CloseResourceModule(module); }

  static const ResourceModule* module;
  static std::string html;
  static std::map<std::string, int> sections;
};
const ResourceModule* HelpDocument::module = nullptr;
std::string HelpDocument::html;
std::map<std::string, int> HelpDocument::sections;

TEST_F(HelpDocument, ModuleNamesTheDocument) {
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ResModuleInfo(module)->helpName, "vrnhlpgb.html");
  EXPECT_FALSE(html.empty());
}

TEST_F(HelpDocument, EveryPanelOfTheHelpTablesHasOneSection) {
  ASSERT_NE(module, nullptr);
  const HelpTable* table = LoadHelpTable(module, 11000);
  ASSERT_NE(table, nullptr);
  std::set<unsigned> panels;
  for (const HelpTableEntry& w : table->entries) {
    panels.insert(w.generalPanel);
    const HelpSubTable* sub = LoadHelpSubTable(module, w.subtable);
    ASSERT_NE(sub, nullptr) << "subtable " << w.subtable;
    ASSERT_FALSE(sub->entries.empty()) << "subtable " << w.subtable;
    for (const HelpSubTableEntry& e : sub->entries) panels.insert(e.panel);
  }
  EXPECT_GE(panels.size(), 80u);  // the tables are complete, not a stub
  for (unsigned p : panels)
    EXPECT_EQ(sections["panel-" + std::to_string(p)], 1) << "panel " << p;
  EXPECT_EQ(sections["index"], 1);
  EXPECT_EQ(sections["help-for-help"], 1);
}

TEST_F(HelpDocument, SectionsDoNotNestAndHaveText) {
  // The help window takes a section up to the first "</section>" after it.
  ASSERT_FALSE(html.empty());
  const std::regex tag("<(/?)section\\b[^>]*>", std::regex::icase);
  bool open = false;
  size_t contentStart = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const bool closing = !(*it)[1].str().empty();
    ASSERT_NE(open, !closing) << "at offset " << it->position();
    if (!closing) {
      contentStart = size_t(it->position() + it->length());
    } else {
      const std::string body = html.substr(contentStart, size_t(it->position()) - contentStart);
      EXPECT_GT(std::regex_replace(body, std::regex("<[^>]*>|\\s"), "").size(), 20u)
          << "near offset " << contentStart;
    }
    open = !closing;
  }
  EXPECT_FALSE(open);
}

TEST_F(HelpDocument, EveryLinkLeadsToASection) {
  ASSERT_FALSE(html.empty());
  const std::regex link("href\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  int links = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1].str();
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target[0], '#') << target << ": links stay inside the document";
    EXPECT_EQ(sections.count(target.substr(1)), 1u) << target;
    ++links;
  }
  EXPECT_GT(links, 80);  // the index reaches every panel
}

}  // namespace
