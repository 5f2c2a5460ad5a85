#include "forward_settings.h"

#include "forward_profile.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "test_files.h"

namespace {

struct Fixture : ::testing::Test {
  void SetUp() override {
    dir = ScratchDir("forward_settings");
    ASSERT_FALSE(dir.empty());
    ca = dir + "ca.pem";
    cert = dir + "cert.pem";
    key = dir + "key.pem";
    for (const std::string& f : {ca, cert, key}) WriteFile(f, "-----BEGIN-----\n");
    // Root reads every file, so "cannot be read" is a directory in the way.
    ASSERT_EQ(mkdir((dir + "folder").c_str(), 0700), 0);
  }
  ForwardTexts Good() const {
    ForwardTexts t = DefaultForwardTexts();
    t.target = "relay.example:2514";
    return t;
  }
  ForwardTexts GoodTls() const {
    ForwardTexts t = Good();
    t.tls = "1";
    t.caFile = ca;
    t.certFile = cert;
    t.keyFile = key;
    return t;
  }
  std::string dir, ca, cert, key;
};

TEST_F(Fixture, DefaultsAreOffAndEveryKeyHasOne) {
  const ForwardTexts d = DefaultForwardTexts();
  ForwardConfig c;
  ForwardProblem p;
  EXPECT_EQ(CheckForwardTexts(d, &c, &p), FORWARD_OFF);
  std::vector<std::string> keys;
  for (size_t i = 0; i < FORWARD_KEY_COUNT; ++i) keys.push_back(FORWARD_KEYS[i].key);
  EXPECT_EQ(keys, (std::vector<std::string>{"TARGET", "TLS", "CA FILE", "CERT FILE", "KEY FILE", "APP NAME",
                                            "PRI", "ENTERPRISE NUMBER", "ALL LINES", "SPOOL LIMIT MB"}));
  EXPECT_EQ(d.appName, "varnel");
  EXPECT_EQ(d.pri, "14");
  EXPECT_EQ(d.enterpriseNumber, "32473");
  EXPECT_EQ(d.spoolLimitMb, "256");
}

TEST_F(Fixture, GoodSettingsAreTakenAsWritten) {
  ForwardTexts t = GoodTls();
  t.appName = "farm-7";
  t.pri = "191";
  t.enterpriseNumber = "32473.1";
  t.allLines = "1";
  t.spoolLimitMb = "007";
  ForwardConfig c;
  ForwardProblem p;
  ASSERT_EQ(CheckForwardTexts(t, &c, &p), FORWARD_ON) << p.text;
  EXPECT_EQ(c.host, "relay.example");
  EXPECT_EQ(c.port, 2514);
  EXPECT_TRUE(c.tls);
  EXPECT_EQ(c.caFile, ca);
  EXPECT_EQ(c.appName, "farm-7");
  EXPECT_EQ(c.pri, 191);
  EXPECT_EQ(c.enterpriseNumber, "32473.1");
  EXPECT_TRUE(c.allLines);
  EXPECT_EQ(c.spoolLimitBytes, 7u * 1024 * 1024);
}

TEST_F(Fixture, Targets) {
  struct Case {
    const char* target;
    const char* host;  // nullptr: refused
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:514", "127.0.0.1", 514},
      {"[::1]:2514", "::1", 2514},
      {"[fe80::1%eth0]:1", "fe80::1%eth0", 1},
      {"relay:65535", "relay", 65535},
      {"relay", nullptr, 0},
      {"relay:", nullptr, 0},
      {"relay:0", nullptr, 0},
      {"relay:65536", nullptr, 0},
      {"relay:+514", nullptr, 0},
      {"relay: 514", nullptr, 0},
      {":514", nullptr, 0},
      {"::1:514", nullptr, 0},
      {"[::1]", nullptr, 0},
      {"[::1:514", nullptr, 0},
      {"my relay:514", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string host, why;
    uint16_t port = 0;
    const bool ok = SplitTarget(c.target, &host, &port, &why);
    EXPECT_EQ(ok, c.host != nullptr) << c.target << ": " << why;
    if (ok && c.host != nullptr) {
      EXPECT_EQ(host, c.host) << c.target;
      EXPECT_EQ(port, c.port) << c.target;
    } else {
      EXPECT_FALSE(why.empty()) << c.target;
    }
  }
}

// Each bad value turns forwarding off and names its key, first bad key first.
TEST_F(Fixture, EachBadSettingNamesItsKey) {
  struct Case {
    const char* key;
    std::string ForwardTexts::*member;
    std::string value;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"TARGET", &ForwardTexts::target, "relay", false},
      {"TARGET", &ForwardTexts::target, "relay:70000", false},
      {"TLS", &ForwardTexts::tls, "yes", false},
      {"TLS", &ForwardTexts::tls, "", false},
      {"CA FILE", &ForwardTexts::caFile, "", true},
      {"CA FILE", &ForwardTexts::caFile, dir + "missing.pem", true},
      {"CERT FILE", &ForwardTexts::certFile, dir + "folder", true},
      {"KEY FILE", &ForwardTexts::keyFile, dir + "missing.pem", true},
      {"APP NAME", &ForwardTexts::appName, "", false},
      {"APP NAME", &ForwardTexts::appName, "two words", false},
      {"APP NAME", &ForwardTexts::appName, std::string(49, 'a'), false},
      {"PRI", &ForwardTexts::pri, "192", false},
      {"PRI", &ForwardTexts::pri, "-1", false},
      {"PRI", &ForwardTexts::pri, "user.info", false},
      {"ENTERPRISE NUMBER", &ForwardTexts::enterpriseNumber, "", false},
      {"ENTERPRISE NUMBER", &ForwardTexts::enterpriseNumber, "32473.", false},
      {"ENTERPRISE NUMBER", &ForwardTexts::enterpriseNumber, "acme", false},
      {"ALL LINES", &ForwardTexts::allLines, "2", false},
      {"SPOOL LIMIT MB", &ForwardTexts::spoolLimitMb, "0", false},
      {"SPOOL LIMIT MB", &ForwardTexts::spoolLimitMb, "1048577", false},
      {"SPOOL LIMIT MB", &ForwardTexts::spoolLimitMb, "99999999999999999999999", false},
      {"SPOOL LIMIT MB", &ForwardTexts::spoolLimitMb, "256 ", false},
  };
  for (const Case& c : cases) {
    ForwardTexts t = c.tls ? GoodTls() : Good();
    t.*c.member = c.value;
    // The last key is bad too: the first bad one is named.
    if (c.member != &ForwardTexts::spoolLimitMb) t.spoolLimitMb = "nope";
    ForwardConfig config;
    ForwardProblem p;
    ASSERT_EQ(CheckForwardTexts(t, &config, &p), FORWARD_BAD) << c.key << "=" << c.value;
    EXPECT_STREQ(p.key, c.key) << c.value;
    EXPECT_EQ(p.text.rfind(std::string("\"") + c.key + "\" ", 0), 0u) << p.text;
  }
}

// TLS files are looked at only with TLS on; with TLS off they may be anything.
TEST_F(Fixture, FilesMatterOnlyWithTls) {
  ForwardTexts t = Good();
  t.caFile = dir + "missing.pem";
  EXPECT_EQ(CheckForwardTexts(t, nullptr, nullptr), FORWARD_ON);
}

// The section in the profile: missing keys get their defaults written, keys
// that are there stay as they are (an empty text too), a save reads back.
TEST_F(Fixture, ProfileSection) {
  const std::string profile = dir + "VRNSERV.INI";
  WriteFile(profile, "[VARNEL]\nFORMAT=x\n[VARNEL FORWARD]\nTARGET=relay:1\nAPP NAME=\n");
  ForwardTexts t;
  ASSERT_TRUE(LoadForwardTexts(profile.c_str(), &t));
  EXPECT_EQ(t.target, "relay:1");
  EXPECT_EQ(t.appName, "");
  EXPECT_EQ(t.pri, "14");
  const std::string written = ReadFile(profile);
  EXPECT_EQ(written.rfind("[VARNEL]\nFORMAT=x\n[VARNEL FORWARD]\nTARGET=relay:1\nAPP NAME=\nTLS=0\n", 0), 0u)
      << written;
  EXPECT_NE(written.find("SPOOL LIMIT MB=256\n"), std::string::npos) << written;

  t.caFile = "#odd\\name\twith tab";
  t.target = "[::1]:2514";
  ASSERT_TRUE(SaveForwardTexts(profile.c_str(), t));
  ForwardTexts back;
  ASSERT_TRUE(LoadForwardTexts(profile.c_str(), &back));
  EXPECT_EQ(back.caFile, t.caFile);
  EXPECT_EQ(back.target, t.target);
  EXPECT_EQ(ReadFile(profile).rfind("[VARNEL]\nFORMAT=x\n", 0), 0u);

  EXPECT_FALSE(LoadForwardTexts((dir + "folder").c_str(), &t));  // a directory in the way
  EXPECT_EQ(t.target, "");
}

}  // namespace
