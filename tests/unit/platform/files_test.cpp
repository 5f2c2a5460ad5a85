#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "small_disk.h"
#include "test_files.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir.empty());
    dir.pop_back();
    ASSERT_NE(FilesDllInit(), 0);
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

  void Put(const std::string& name, const std::string& text) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir;
};

// Every line FileReadLn returns up to the end, which must be FILE_EOF.
std::vector<std::string> ReadAll(FileHandle h, size_t size) {
  std::vector<std::string> lines;
  std::vector<char> buf(size);
  int rc;
  while ((rc = FileReadLn(h, buf.data(), buf.size())) == FILE_OK) lines.push_back(buf.data());
  EXPECT_EQ(rc, FILE_EOF);
  EXPECT_EQ(FileReadLn(h, buf.data(), buf.size()), FILE_EOF) << "the end stays the end";
  return lines;
}

TEST_F(FilesTest, ReadLnSplitsLines) {
  const std::string longLine(40000, 'x');  // longer than any read-ahead
  struct Case {
    const char* what;
    std::string content;
    size_t size;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "one\ntwo\n", 64, {"one", "two"}},
      {"CRLF", "one\r\ntwo\r\n", 64, {"one", "two"}},
      {"no final newline", "one\ntwo", 64, {"one", "two"}},
      {"empty file", "", 64, {}},
      {"empty lines", "\n\r\n\nx\n", 64, {"", "", "", "x"}},
      {"inner CR kept", "a\rb\n", 64, {"a\rb"}},
      {"long line cut, rest skipped", "abcdefgh\nnext\n", 4, {"abc", "nex"}},
      {"line fills the buffer", "abc\nde\n", 4, {"abc", "de"}},
      {"CR just past the cut", "abc\r\nz\n", 4, {"abc", "z"}},
      {"CR beyond the cut", "abcd\r\nz\n", 4, {"abc", "z"}},
      {"buffer of one byte", "abc\n\n", 1, {"", ""}},
      {"line across read-ahead", longLine + "\r\nafter\n", 50000, {longLine, "after"}},
      {"cut line across read-ahead", longLine + "\nafter\n", 8, {"xxxxxxx", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("in.txt", c.content);
    FileHandle h = FileReset(Path("in.txt").c_str());
    ASSERT_NE(h, 0);
    EXPECT_EQ(ReadAll(h, c.size), c.lines);
    EXPECT_EQ(FileClose(h), FILE_OK);
  }
}

TEST_F(FilesTest, ReadLnErrors) {
  char buf[8];
  EXPECT_EQ(FileReadLn(0, buf, sizeof buf), FILE_INVALID);
  EXPECT_EQ(FileLastError(), EBADF);
  Put("in.txt", "x\n");
  FileHandle h = FileReset(Path("in.txt").c_str());
  EXPECT_EQ(FileReadLn(h, nullptr, 8), FILE_INVALID);
  EXPECT_EQ(FileReadLn(h, buf, 0), FILE_INVALID);
  FileClose(h);
  // Reading a handle open for writing only is refused, and not the end of the file.
  FileHandle w = FileRewrite(Path("out.txt").c_str());
  EXPECT_EQ(FileReadLn(w, buf, sizeof buf), FILE_INVALID);
  FileClose(w);
  EXPECT_EQ(FileWriteLn(0, "x"), FILE_INVALID);
  EXPECT_EQ(FileSync(0), FILE_INVALID);
  EXPECT_EQ(FileClose(0), FILE_INVALID);
}

// A line that never ends is given up after FILE_LINE_LIMIT bytes instead of
// being read for ever; a long line that does end is skipped to its end, and
// devices and FIFOs can still be read.
TEST_F(FilesTest, ReadLnGivesUpOnAnUnendedLine) {
  char buf[64];
  FileHandle zero = FileReset("/dev/zero");
  ASSERT_NE(zero, 0);
  EXPECT_EQ(FileReadLn(zero, buf, sizeof buf), FILE_LINE_UNENDED);
  EXPECT_EQ(FileReadLn(zero, buf, sizeof buf), FILE_LINE_UNENDED) << "each read is bounded";
  FileClose(zero);

  Put("long.txt", "first\n" + std::string(FILE_LINE_LIMIT + 10, 'x') + "\nnext\n");
  FileHandle h = FileReset(Path("long.txt").c_str());
  ASSERT_EQ(FileReadLn(h, buf, sizeof buf), FILE_OK);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(FileReadLn(h, buf, sizeof buf), FILE_LINE_UNENDED);
  EXPECT_EQ(std::string(buf), std::string(sizeof buf - 1, 'x')) << "the cut start of the line";
  EXPECT_EQ(ReadAll(h, sizeof buf), std::vector<std::string>{"next"});
  FileClose(h);

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::thread writer([this] {
    std::ofstream out(Path("fifo"));
    out << "a\nb\n";
  });
  FileHandle fifo = FileReset(Path("fifo").c_str());
  ASSERT_NE(fifo, 0);
  EXPECT_EQ(ReadAll(fifo, sizeof buf), (std::vector<std::string>{"a", "b"}));
  FileClose(fifo);
  writer.join();
}

// On a full disk a line that only partly fits is taken back whole: the next
// line written after space came back starts on a line of its own. A block of
// lines (FileWriteLines) follows the same rule line by line: the cut line is
// counted as lost, and every later line is still tried, so a short one fits.
TEST_F(FilesTest, WritesOnAFullDiskLeaveNoTornLine) {
  SmallDisk disk;
  std::string why;
  if (!disk.Mount(Path("disk"), 64 * 1024, &why)) GTEST_SKIP() << why;
  for (int flags : {O_APPEND, O_TRUNC}) {
    SCOPED_TRACE(flags == O_APPEND ? "append" : "rewrite");
    const std::string name = disk.Path(flags == O_APPEND ? "a.trc" : "r.trc");
    FileHandle h = flags == O_APPEND ? FileAppend(name.c_str()) : FileRewrite(name.c_str());
    ASSERT_NE(h, 0);
    // The file's last page is partly used; then nothing else is left.
    ASSERT_EQ(FileWriteLn(h, std::string(4000, 'a').c_str()), FILE_OK);
    disk.Fill();
    const std::string torn(500, 'b');
    EXPECT_EQ(FileWriteLn(h, torn.c_str()), FILE_IO_ERROR);
    EXPECT_EQ(FileLastError(), ENOSPC);
    EXPECT_EQ(FileWriteLn(h, "c"), FILE_OK) << "a short line still fits in the page";
    // What is left of the page takes "d" and "e" but neither long line.
    const std::string block = std::string(300, 'x') + "\nd\n" + torn + "\ne\n";
    size_t lost = 99;
    EXPECT_EQ(FileWriteLines(h, block.data(), block.size(), &lost), FILE_IO_ERROR);
    EXPECT_EQ(FileLastError(), ENOSPC);
    EXPECT_EQ(lost, 2u);
    disk.Free();
    EXPECT_EQ(FileWriteLn(h, torn.c_str()), FILE_OK) << "writing resumes by itself";
    EXPECT_EQ(FileWriteLines(h, (torn + "\n").data(), torn.size() + 1, &lost), FILE_OK);
    EXPECT_EQ(lost, 0u);
    FileClose(h);
    EXPECT_EQ(ReadLines(name),
              (std::vector<std::string>{std::string(4000, 'a'), "c", "d", "e", torn, torn}));
    unlink(name.c_str());
  }
  EXPECT_EQ(FileWriteLines(0, "x\ny\n", 4, nullptr), FILE_INVALID);
}

TEST_F(FilesTest, ReusedDescriptorStartsWithAnEmptyBuffer) {
  Put("a.txt", "a1\na2\na3\n");
  Put("b.txt", "b1\nb2\n");
  char buf[16];
  FileHandle a = FileReset(Path("a.txt").c_str());
  ASSERT_EQ(FileReadLn(a, buf, sizeof buf), FILE_OK);  // the rest of a.txt is read ahead
  EXPECT_EQ(FileClose(a), FILE_OK);
  FileHandle b = FileReset(Path("b.txt").c_str());
  ASSERT_EQ(b, a) << "the number comes back";
  EXPECT_EQ(ReadAll(b, sizeof buf), (std::vector<std::string>{"b1", "b2"}));
  // Closed behind the layer's back: the next open still starts clean.
  close(b);
  FileHandle c = FileReset(Path("a.txt").c_str());
  ASSERT_EQ(c, b);
  EXPECT_EQ(ReadAll(c, sizeof buf), (std::vector<std::string>{"a1", "a2", "a3"}));
  FileClose(c);
}

TEST_F(FilesTest, OpenModes) {
  // Append creates a missing file, then adds at the end.
  FileHandle h = FileAppend(Path("log.txt").c_str());
  ASSERT_NE(h, 0);
  EXPECT_EQ(FileWriteLn(h, "first"), FILE_OK);
  FileClose(h);
  h = FileAppend(Path("log.txt").c_str());
  EXPECT_EQ(FileWriteLn(h, "second"), FILE_OK);
  FileClose(h);
  EXPECT_EQ(Get("log.txt"), "first\nsecond\n");
  // Rewrite empties it.
  h = FileRewrite(Path("log.txt").c_str());
  EXPECT_EQ(FileWriteLn(h, ""), FILE_OK);
  EXPECT_EQ(FileSync(h), FILE_OK);
  FileClose(h);
  EXPECT_EQ(Get("log.txt"), "\n");
  // Every descriptor is closed on exec.
  for (FileHandle each : {FileRewrite(Path("x").c_str()), FileAppend(Path("x").c_str()),
                          FileReset(Path("x").c_str())}) {
    ASSERT_GT(each, 0);
    EXPECT_TRUE(fcntl(each, F_GETFD) & FD_CLOEXEC);
    FileClose(each);
  }
}

TEST_F(FilesTest, OpenFailures) {
  // A directory stands where a file is expected (root ignores permissions).
  ASSERT_EQ(mkdir(Path("adir").c_str(), 0755), 0);
  EXPECT_EQ(FileReset(Path("adir").c_str()), 0);
  EXPECT_EQ(FileRewrite(Path("adir").c_str()), 0);
  EXPECT_EQ(FileAppend(Path("adir").c_str()), 0);
  EXPECT_EQ(FileReset(Path("missing.txt").c_str()), 0);
  EXPECT_EQ(FileRewrite(Path("no/such/dir.txt").c_str()), 0);
  EXPECT_EQ(FileReset(""), 0);
  EXPECT_EQ(FileReset(nullptr), 0);
}

TEST_F(FilesTest, HandleIsNeverZero) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  FileHandle h = FileRewrite(Path("f.txt").c_str());
  EXPECT_GT(h, 0);
  EXPECT_GE(fcntl(0, F_GETFD), 0) << "descriptor 0 is open again";
  FileClose(h);
  close(0);
  EXPECT_NE(FilesDllInit(), 0);
  EXPECT_GE(fcntl(0, F_GETFD), 0);
  dup2(saved, 0);
  close(saved);
}

TEST_F(FilesTest, LinesOfSeveralWritersStayWhole) {
  const int writers = 4;
  const int lines = 300;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([this, w] {
      FileHandle h = FileAppend(Path("shared.txt").c_str());
      const std::string text(5000, static_cast<char>('a' + w));
      for (int i = 0; i < lines; ++i) FileWriteLn(h, text.c_str());
      FileClose(h);
    });
  }
  for (auto& t : threads) t.join();
  FileHandle h = FileReset(Path("shared.txt").c_str());
  std::vector<std::string> all = ReadAll(h, 6000);
  FileClose(h);
  ASSERT_EQ(all.size(), static_cast<size_t>(writers * lines));
  for (const std::string& line : all) {
    ASSERT_EQ(line.size(), 5000u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line was torn";
  }
}

TEST_F(FilesTest, UniqueName) {
  Put("t000.trc", "");
  Put("t001.trc", "");
  ASSERT_EQ(mkdir(Path("t002.trc").c_str(), 0755), 0);  // a directory takes a name too
  ASSERT_EQ(symlink("nowhere", Path("t003.trc").c_str()), 0);  // so does a dangling link
  std::string pattern = Path("t???.trc");
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(FileUniqueName(buf.data()), 0);
  EXPECT_EQ(std::string(buf.data()), Path("t004.trc"));

  // "?" in the folder part stays; all names taken leaves the pattern as it was.
  ASSERT_EQ(mkdir(Path("d?").c_str(), 0755), 0);
  for (char c = '0'; c <= '9'; ++c) Put(std::string("d?/x") + c, "");
  std::string full = Path("d?/x?");
  std::vector<char> taken(full.begin(), full.end());
  taken.push_back('\0');
  EXPECT_EQ(FileUniqueName(taken.data()), 0);
  EXPECT_EQ(std::string(taken.data()), full);
  std::string two = Path("d?/x??");
  std::vector<char> free2(two.begin(), two.end());
  free2.push_back('\0');
  ASSERT_NE(FileUniqueName(free2.data()), 0);
  EXPECT_EQ(std::string(free2.data()), Path("d?/x00"));

  // Without "?": the name itself, if free.
  char exists[512];
  snprintf(exists, sizeof exists, "%s", Path("t000.trc").c_str());
  EXPECT_EQ(FileUniqueName(exists), 0);

  // The sized form makes a relative pattern absolute where it is checked.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  char rel[512] = "t??.trc";
  Put("t00.trc", "");
  EXPECT_NE(FileUniqueName(rel, sizeof rel), 0);
  EXPECT_EQ(std::string(rel), Path("t01.trc"));
  char small[12] = "t??.trc";
  EXPECT_EQ(FileUniqueName(small, sizeof small), 0);
  EXPECT_STREQ(small, "t??.trc");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FilesTest, FullPathWithoutTheFile) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  struct Case {
    const char* name;
    std::string full;
  } cases[] = {
      {"new.trc", dir + "/new.trc"},
      {"a/./b/../c.trc", dir + "/a/c.trc"},
      {"./x/", dir + "/x"},
      {"/abs//path/./f", "/abs/path/f"},
      {"/a/../../..", "/"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    char buf[256];
    EXPECT_NE(FileGetFullPath(c.name, buf, sizeof buf), 0) << c.name;
    EXPECT_EQ(std::string(buf), c.full) << c.name;
  }
  char buf[8];
  EXPECT_EQ(FileGetFullPath("", buf, sizeof buf), 0);
  EXPECT_EQ(FileGetFullPath("/longer/than/eight", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FilesTest, NameParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* justName;
  } cases[] = {
      {"test.spt", "./", "test", ".spt", "test.spt"},
      {"/a/b/c.d.e", "/a/b/", "c.d", ".e", "c.d.e"},
      {"/x", "/", "x", "", "x"},
      {"sub.d/.hidden", "sub.d/", ".hidden", "", ".hidden"},
      {"a/b/", "a/b/", "", "", ""},
      {"", "./", "", "", ""},
  };
  for (const Case& c : cases) {
    char drive[8] = "?", d[64], n[64], e[64];
    FileParsePath(c.path, drive, d, n, e, 64);
    EXPECT_STREQ(drive, "") << c.path;
    EXPECT_STREQ(d, c.dir) << c.path;
    EXPECT_STREQ(n, c.name) << c.path;
    EXPECT_STREQ(e, c.ext) << c.path;
    EXPECT_STREQ(FileJustFileName(c.path), c.justName) << c.path;
  }
  char d[4];
  FileParsePath("/long/dir/x", nullptr, d, nullptr, nullptr, sizeof d);
  EXPECT_STREQ(d, "/lo") << "cut to the buffer";
}

TEST_F(FilesTest, DefaultExtension) {
  struct Case {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"vrndemo", "???", "vrndemo.???"},
      {"vrndemo.exe", "???", "vrndemo.exe"},
      {"dir.d/prog", "???", "dir.d/prog.???"},
      {".profile", "log", ".profile.log"},
      {"name", ".trc", "name.trc"},
      {"name", "", "name"},
      {"toolongname1", "trc", "toolongname1"},  // would not fit in 16 bytes
  };
  for (const Case& c : cases) {
    char buf[16];
    snprintf(buf, sizeof buf, "%s", c.name);
    FileForceDefaultExtension(buf, sizeof buf, c.ext);
    EXPECT_STREQ(buf, c.result) << c.name;
  }
}

}  // namespace
