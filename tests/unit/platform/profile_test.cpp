#include "profile.h"

#include <dirent.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace {

// A fresh folder per test below the test's own directory.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir.empty());
    // The last character goes because every path below adds its own slash. The check for an empty
    // name has to come first, as pop_back on an empty string is undefined.
    dir.pop_back();
    path = dir + "/VRNSERV.INI";
  }

  // Binary mode keeps CR, NUL and invalid UTF-8 as given. The stream closes on return, so a
  // ProfileOpen that follows sees the whole text.
  void Put(const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  std::string Get() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Lists the folder so that a leftover temporary file shows up as an extra name. The order is
  // whatever readdir gives.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }

  // `size` is the whole buffer with the terminating NUL, so 4 leaves room for 3 bytes of text. The
  // "<missing>" mark keeps an absent key apart from one with an empty text.
  std::string QueryText(Profile* p, const char* key, size_t size = 300) {
    std::vector<char> buf(size);
    if (!ProfileQueryString(p, "VARNEL", key, buf.data(), buf.size())) return "<missing>";
    return buf.data();
  }

  std::string dir;
  std::string path;
};

TEST_F(ProfileTest, MissingFileIsCreatedAndValuesSurviveReopen) {
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << "created at open";
  EXPECT_EQ(QueryText(p, "FORMAT"), "<missing>");
  // Bytes are stored in memory order as two hex digits each after a "#", so these four become
  // #00000800.
  const unsigned char size[4] = {0x00, 0x00, 0x08, 0x00};
  ASSERT_TRUE(ProfileWriteData(p, "VARNEL", "FONT SIZE", size, 4));
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "FORMAT", "$N > $M"));
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "EMPTY", ""));
  ASSERT_TRUE(ProfileClose(p));
  EXPECT_EQ(Get(), "[VARNEL]\nFONT SIZE=#00000800\nFORMAT=$N > $M\nEMPTY=\n");

  p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  unsigned char back[4] = {};
  // Goes in as the room in the buffer and comes back as the size of the value.
  size_t length = sizeof back;
  ASSERT_TRUE(ProfileQueryData(p, "VARNEL", "FONT SIZE", back, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(0, memcmp(back, size, 4));
  EXPECT_EQ(QueryText(p, "FORMAT"), "$N > $M");
  EXPECT_EQ(QueryText(p, "EMPTY"), "") << "an empty text is present";
  EXPECT_TRUE(ProfileClose(p));
}

// A "#" is escaped only at the start, where it would announce a byte block. Valid UTF-8 stays
// readable, while control bytes and bytes that form no character become \xNN: in the "bad" case
// 0xFF is never valid and 0xC3 lacks its second byte. "=" and "[" need no escape, since the value
// begins after the first "=" of the line.
TEST_F(ProfileTest, TextsAreEscapedAndReadBack) {
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {"plain text", "plain text"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
      {"#first", "\\#first"},
      {"mid#dle", "mid#dle"},
      {std::string("\x01\x1f\x7f", 3), "\\x01\\x1F\\x7F"},
      {"  spaces kept  ", "  spaces kept  "},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"bad \xff\xc3", "bad \\xFF\\xC3"},
      {"[not a section", "[not a section"},
      {"a=b=c", "a=b=c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case starts without a file, so the comparison below can expect exactly one section and
    // one key.
    unlink(path.c_str());
    Profile* p = ProfileOpen(path.c_str());
    ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "K", c.text.c_str()));
    ASSERT_TRUE(ProfileClose(p));
    EXPECT_EQ(Get(), "[VARNEL]\nK=" + c.stored + "\n");
    p = ProfileOpen(path.c_str());
    EXPECT_EQ(QueryText(p, "K"), c.text);
    ProfileClose(p);
  }
}

TEST_F(ProfileTest, ValuesThatCannotBeReadCountAsMissing) {
  // The compiler halves the backslashes: TAIL ends in a single one with nothing to escape, and HEX
  // has one digit where two are needed. NUL is well formed, but a zero byte would end the text
  // early. ODD has half a byte left over.
  Put("[VARNEL]\n"
      "ESC=bad \\q escape\n"
      "TAIL=ends in \\\n"
      "HEX=\\x4\n"
      "NUL=\\x00\n"
      "ODD=#123\n"
      "NOTHEX=#GG\n"
      "GOOD=#41\n"
      "GOOD2=ok \\x41\\# \\t\n");
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  for (const char* key : {"ESC", "TAIL", "HEX", "NUL", "ODD", "NOTHEX"}) {
    EXPECT_EQ(QueryText(p, key), "<missing>") << key;
  }
  EXPECT_EQ(QueryText(p, "GOOD"), "A") << "a byte block read as text";
  EXPECT_EQ(QueryText(p, "GOOD2"), "ok A# \t");
  ProfileClose(p);
}

TEST_F(ProfileTest, LinesThatCannotBeReadAreCounted) {
  struct Case {
    std::string text;
    size_t unreadable;
  };
  const Case cases[] = {
      {"", 0},
      {"[VARNEL]\nA=1\n\n  \t\n\r\n[OTHER]\nB=#41\n", 0},
      {"A=1\n[VARNEL]\nB=2\n", 1},
      {"[VARNEL\nA=1\nB=2\n[VARNEL]\nC=3", 3},
      {"[VARNEL]\nno equals sign\n=value\nESC=\\q\nODD=#123\n;comment\n", 5},
      {std::string("[VARNEL]\nNUL=a\0b\nGOOD=c\n", 23), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Put(c.text);
    Profile* p = ProfileOpen(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ProfileUnreadableLines(p), c.unreadable);
    // What a write adds or replaces is readable: the count stays.
    ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "A", "new"));
    EXPECT_EQ(ProfileUnreadableLines(p), c.unreadable);
    ProfileClose(p);
  }
  EXPECT_EQ(ProfileUnreadableLines(nullptr), 0u);
}

TEST_F(ProfileTest, KeysAndSectionsAreExact) {
  // Blanks belong to the key, so "FONT SIZE " and " font" are found only with them. The last
  // section line has a blank after its bracket and therefore does not open VARNEL again for Y.
  Put("[VARNEL]\nFONT SIZE =a\n font=b\nFont=c\n[varnel]\nX=d\n[VARNEL] \nY=e\n");
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QueryText(p, "FONT SIZE"), "<missing>");
  EXPECT_EQ(QueryText(p, "FONT SIZE "), "a");
  EXPECT_EQ(QueryText(p, " font"), "b");
  EXPECT_EQ(QueryText(p, "FONT"), "<missing>");
  EXPECT_EQ(QueryText(p, "Font"), "c");
  EXPECT_EQ(QueryText(p, "X"), "<missing>") << "other section by case";
  EXPECT_EQ(QueryText(p, "Y"), "<missing>") << "keys under a section line that is not [NAME]";
  ProfileClose(p);
}

TEST_F(ProfileTest, WriteKeepsWhatItDoesNotKnow) {
  const char binaryLine[] = "binary \x01\x02 \xff bytes\x00inside\n";
  // The length is given explicitly because the literal contains a NUL, where a plain conversion to
  // std::string would stop.
  const std::string binary(binaryLine, sizeof binaryLine - 1);
  const std::string before =
      "; a comment line\n"
      "ORPHAN=before any section\n"
      "[OTHER]\n"
      "K=other value\n"
      "\n"
      "[VARNEL]\n"
      "FORMAT=old\n"
      "junk without equals\n"
      "BROKEN=\\z\n"
      "UNKNOWN KEY=kept\n"
      "\n"
      "[broken section\n"
      "FORMAT=hidden\n"
      "[LAST]\n"
      "Z=#00\r\n" +
      binary + "no final newline";
  Put(before);
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QueryText(p, "BROKEN"), "<missing>");
  // FORMAT is readable and is replaced on its own line. BROKEN holds an invalid escape, so its
  // line is left alone and a new one is added after the last line of the section, before the blank
  // line. NEWAPP goes to the end of the file, and the unfinished last line first gets its newline.
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "FORMAT", "new"));
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "BROKEN", "fixed"));
  ASSERT_TRUE(ProfileWriteString(p, "NEWAPP", "A", "1"));
  ASSERT_TRUE(ProfileClose(p));

  std::string expected =
      "; a comment line\n"
      "ORPHAN=before any section\n"
      "[OTHER]\n"
      "K=other value\n"
      "\n"
      "[VARNEL]\n"
      "FORMAT=new\n"
      "junk without equals\n"
      "BROKEN=\\z\n"
      "UNKNOWN KEY=kept\n"
      "BROKEN=fixed\n"
      "\n"
      "[broken section\n"
      "FORMAT=hidden\n"
      "[LAST]\n"
      "Z=#00\r\n";
  expected += binary;
  expected += "no final newline\n[NEWAPP]\nA=1\n";
  EXPECT_EQ(Get(), expected);

  p = ProfileOpen(path.c_str());
  EXPECT_EQ(QueryText(p, "BROKEN"), "fixed");
  EXPECT_EQ(QueryText(p, "FORMAT"), "new");
  // Starts at 1 so that the 0 checked below can only come from the file.
  unsigned char z = 1;
  size_t length = 1;
  EXPECT_TRUE(ProfileQueryData(p, "LAST", "Z", &z, &length)) << "CRLF line read";
  EXPECT_EQ(z, 0);
  ProfileClose(p);
}

// A false result has two meanings, told apart by the length: 5 for BLOCK, which does not fit in 4
// bytes, and 0 for NONE, which is absent. EMPTY also gives 0 but returns true, because a lone "#"
// is a block of no bytes. Plain text can be read as data too, and its length counts no NUL.
TEST_F(ProfileTest, DataQueryChecksRoom) {
  Put("[VARNEL]\nBLOCK=#0102030405\nTEXT=abc\nEMPTY=#\n");
  Profile* p = ProfileOpen(path.c_str());
  unsigned char buf[8] = {};
  size_t length = 4;
  EXPECT_FALSE(ProfileQueryData(p, "VARNEL", "BLOCK", buf, &length));
  EXPECT_EQ(length, 5u) << "the size needed";
  EXPECT_EQ(buf[0], 0) << "nothing copied";
  length = sizeof buf;
  EXPECT_TRUE(ProfileQueryData(p, "VARNEL", "TEXT", buf, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), length), "abc");
  length = sizeof buf;
  EXPECT_TRUE(ProfileQueryData(p, "VARNEL", "EMPTY", buf, &length));
  EXPECT_EQ(length, 0u);
  length = sizeof buf;
  EXPECT_FALSE(ProfileQueryData(p, "VARNEL", "NONE", buf, &length));
  EXPECT_EQ(length, 0u);
  ProfileClose(p);
}

// Each character of K takes two bytes. Size 5 leaves 4 for text, exactly two characters; size 4
// leaves 3, and the odd byte stays unused.
TEST_F(ProfileTest, LongTextIsCutAtACharacterBoundary) {
  Put("[VARNEL]\nK=\xc3\xa9\xc3\xa9\xc3\xa9\nA=abcdef\n");
  Profile* p = ProfileOpen(path.c_str());
  EXPECT_EQ(QueryText(p, "K", 4), "\xc3\xa9") << "3 bytes would split the second character";
  EXPECT_EQ(QueryText(p, "K", 5), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(QueryText(p, "A", 4), "abc");
  ProfileClose(p);
}

// Each of these would be read back as something else: "=" ends a key early, a leading "[" looks
// like a section, "]" closes a section name, and a line break splits the line.
TEST_F(ProfileTest, NamesThatCannotStandInTheFileAreRefused) {
  Profile* p = ProfileOpen(path.c_str());
  for (const char* key : {"", "A=B", "[X", "two\nlines", "cr\r"}) {
    EXPECT_FALSE(ProfileWriteString(p, "VARNEL", key, "v")) << key;
  }
  for (const char* app : {"", "A]B", "x\ny"}) EXPECT_FALSE(ProfileWriteString(p, app, "K", "v"));
  EXPECT_TRUE(ProfileClose(p));
  EXPECT_EQ(Get(), "") << "nothing written";
}

TEST_F(ProfileTest, ReplaceIsAtomicAndKeepsModeAndLinks) {
  Put("[VARNEL]\nA=1\n");
  chmod(path.c_str(), 0640);
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "A", "2"));
  ASSERT_TRUE(ProfileClose(p));
  EXPECT_EQ(Entries(), std::vector<std::string>{"VRNSERV.INI"}) << "no temporary file left";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, which must survive the
  // replacement.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Through a symbolic link the target is replaced and the link stays.
  std::string link = dir + "/link.ini";
  ASSERT_EQ(symlink("VRNSERV.INI", link.c_str()), 0);
  p = ProfileOpen(link.c_str());
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "A", "3"));
  ASSERT_TRUE(ProfileClose(p));
  // lstat looks at the link itself; stat would follow it and report a regular file even with the
  // link intact.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get(), "[VARNEL]\nA=3\n");
}

TEST_F(ProfileTest, FailuresAreReported) {
  // A directory where the file should be cannot be opened; each failure says why.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  // Neither variable starts with a value expected below, so a call that failed to set them would
  // be noticed.
  int error = -1;
  int systemError = -1;
  EXPECT_EQ(ProfileOpen(path.c_str(), &error, &systemError), nullptr);
  EXPECT_EQ(error, PROFILE_NOT_A_FILE);
  EXPECT_EQ(ProfileOpen((dir + "/missing/VRNSERV.INI").c_str(), &error, &systemError), nullptr);
  EXPECT_EQ(error, PROFILE_NOT_CREATED);
  EXPECT_EQ(systemError, ENOENT);
  char text[128];
  EXPECT_STREQ(ProfileOpenErrorText(error, systemError, text, sizeof text),
               "cannot be created (No such file or directory)");
  const std::string big = dir + "/big.ini";
  std::ofstream(big) << "[VARNEL]\n";
  // Extends the file to 67108865 bytes, one more than 64 MiB, without writing them out.
  ASSERT_EQ(truncate(big.c_str(), 64 * 1024 * 1024 + 1), 0);
  EXPECT_EQ(ProfileOpen(big.c_str(), &error), nullptr);
  EXPECT_EQ(error, PROFILE_TOO_LARGE);
  unlink(big.c_str());
  EXPECT_EQ(ProfileOpen(""), nullptr);
  EXPECT_FALSE(ProfileClose(nullptr));

  // The folder goes away before the write: closing says so.
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string file = sub + "/p.ini";
  Profile* p = ProfileOpen(file.c_str());
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "A", "1"));
  ASSERT_TRUE(RemoveTree(sub));
  // The write above succeeded because it only changed memory; the missing folder matters first
  // when the file has to be stored. The failed flush does not settle the matter, so the close
  // reports failure as well.
  EXPECT_FALSE(ProfileFlush(p));
  EXPECT_FALSE(ProfileClose(p));
}

// A read-only file is read, and the writes stay in memory: flushing fails and
// the file is never replaced (root could write it, the mode says not to).
TEST_F(ProfileTest, ReadOnlyFileIsNeverReplaced) {
  Put("[VARNEL]\nA=1\n");
  Profile* p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  // Checked with ordinary permissions first, so that the true result after chmod is known to come
  // from the mode.
  EXPECT_FALSE(ProfileIsReadOnly(p));
  ProfileClose(p);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  p = ProfileOpen(path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ProfileIsReadOnly(p));
  EXPECT_EQ(QueryText(p, "A"), "1");
  ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "A", "2"));
  // The query sees the new value even though it can never reach the file.
  EXPECT_EQ(QueryText(p, "A"), "2");
  EXPECT_FALSE(ProfileFlush(p));
  EXPECT_FALSE(ProfileClose(p));
  EXPECT_EQ(Get(), "[VARNEL]\nA=1\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"VRNSERV.INI"});
}

TEST_F(ProfileTest, RandomBytesNeverBreakReadOrWrite) {
  // The fixed seed makes every run use the same data, so the round number in a failure message is
  // enough to repeat it.
  std::mt19937 random(20261222);
  const char alphabet[] = "[]=#\\xX0aF\n\r\t \x00\xff\xc3VARNEL";
  for (int round = 0; round < 300; ++round) {
    std::string data;
    size_t length = random() % 400;
    for (size_t i = 0; i < length; ++i) {
      // About a third of the bytes are arbitrary and the rest come from characters that matter to
      // the format. The - 1 leaves out the literal's own terminator but keeps the NUL inside it.
      data.push_back(random() % 3 == 0 ? static_cast<char>(random())
                                       : alphabet[random() % (sizeof alphabet - 1)]);
    }
    // Every other round opens with a valid section, so that the random lines are reached as keys
    // and values of VARNEL.
    if (round % 2 == 0) data = "[VARNEL]\n" + data;
    Put(data);
    Profile* p = ProfileOpen(path.c_str());
    ASSERT_NE(p, nullptr);
    char text[16];
    unsigned char bytes[4];
    size_t n = sizeof bytes;
    // The results are ignored because random data may or may not contain these keys. What counts
    // is that the small buffers cope and that CHECK can still be written and read back afterwards.
    ProfileQueryString(p, "VARNEL", "X", text, sizeof text);
    ProfileQueryData(p, "VARNEL", "a", bytes, &n);
    ASSERT_TRUE(ProfileWriteString(p, "VARNEL", "CHECK", "value"));
    ASSERT_TRUE(ProfileClose(p));
    p = ProfileOpen(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QueryText(p, "CHECK"), "value") << "round " << round;
    ProfileClose(p);
  }
}

}  // namespace
