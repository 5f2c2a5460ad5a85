#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "small_disk.h"
#include "test_files.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;

std::string Msg(uint64_t n, size_t pad = 0) { return "message " + std::to_string(n) + std::string(pad, '.'); }

// Appends messages first..first+count-1 in one batch; the records dropped.
uint64_t Append(Spool* s, uint64_t first, uint64_t count, size_t pad = 0) {
  std::string batch;
  for (uint64_t i = 0; i < count; ++i) SpoolFrame(Msg(first + i, pad), &batch);
  uint64_t dropped = 0;
  int error = 0;
  EXPECT_TRUE(SpoolAppend(s, batch, count, &dropped, &error)) << error;
  return dropped;
}

struct Read {
  std::vector<std::string> messages;
  std::vector<SpoolPos> ends;
};

// Everything from `*pos` on.
Read ReadAll(Spool* s, SpoolPos* pos) {
  Read r;
  std::string buffer;
  std::vector<SpoolRecord> records;
  while (SpoolRead(s, pos, 4096, &buffer, &records) > 0) {
    for (const SpoolRecord& rec : records) {
      r.messages.push_back(buffer.substr(rec.start, rec.length));
      r.ends.push_back(rec.end);
    }
  }
  return r;
}

std::vector<std::string> Segments(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".seg") names.push_back(name);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

struct SpoolTest : ::testing::Test {
  void SetUp() override {
    dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "spool";
  }
  Spool* Open(uint64_t limit = 256 * MB) {
    std::string why;
    Spool* s = SpoolOpen(dir, limit, &why);
    EXPECT_NE(s, nullptr) << why;
    return s;
  }
  std::string dir;
};

TEST_F(SpoolTest, ResumesAfterTheLastAcknowledgedRecord) {
  Spool* s = Open();
  ASSERT_NE(s, nullptr);
  Append(s, 0, 3);
  Append(s, 3, 4);
  SpoolPos pos = SpoolAckedPos(s);
  Read r = ReadAll(s, &pos);
  ASSERT_EQ(r.messages.size(), 7u);
  for (uint64_t i = 0; i < 7; ++i) EXPECT_EQ(r.messages[i], Msg(i));
  EXPECT_EQ(SpoolCountsNow(s).queued, 7u);

  SpoolAck(s, r.ends[4]);            // 0..4 acknowledged
  SpoolAck(s, r.ends[1]);            // behind: no change
  EXPECT_EQ(SpoolCountsNow(s).queued, 2u);
  Append(s, 7, 1);
  SpoolClose(s);

  s = Open();
  ASSERT_NE(s, nullptr);
  pos = SpoolAckedPos(s);
  r = ReadAll(s, &pos);
  EXPECT_EQ(r.messages, (std::vector<std::string>{Msg(5), Msg(6), Msg(7)}));
  EXPECT_EQ(SpoolCountsNow(s).queued, 3u);
  SpoolClose(s);
}

TEST_F(SpoolTest, AcknowledgedSegmentsGoAndTheLimitDropsTheOldest) {
  // 1 MB: segments of 64 KiB. 64 batches of 16 records of 1 KiB: 1 MiB and more.
  Spool* s = Open(1 * MB);
  ASSERT_NE(s, nullptr);
  SpoolPos reader = SpoolAckedPos(s);
  std::string buffer;
  std::vector<SpoolRecord> records;
  ASSERT_EQ(SpoolRead(s, &reader, 1, &buffer, &records), 0u);
  Append(s, 0, 16, 1000);
  ASSERT_EQ(SpoolRead(s, &reader, 1, &buffer, &records), 1u);  // the reader sits in the oldest segment
  uint64_t dropped = 0;
  for (uint64_t b = 1; b < 80; ++b) dropped += Append(s, b * 16, 16, 1000);
  const SpoolCounts c = SpoolCountsNow(s);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(c.dropped, dropped);
  EXPECT_EQ(c.queued + c.dropped, 80u * 16);
  EXPECT_LE(c.bytes, 1 * MB);

  // What is left is the newest part, in order, with nothing missing; the
  // reader moves on from the dropped segment to the oldest record held.
  Read r = ReadAll(s, &reader);
  ASSERT_EQ(r.messages.size(), c.queued);
  for (size_t i = 0; i < r.messages.size(); ++i) EXPECT_EQ(r.messages[i], Msg(c.dropped + i, 1000));

  SpoolAck(s, r.ends.back());
  EXPECT_EQ(SpoolCountsNow(s).queued, 0u);
  EXPECT_EQ(Segments(dir).size(), 1u);  // the one still written to
  SpoolClose(s);

  // A lower limit at the next start drops at once.
  s = Open(1 * MB);
  Append(s, 10000, 64, 1000);
  SpoolClose(s);
  s = Open(32 * 1024);
  ASSERT_NE(s, nullptr);
  EXPECT_LE(SpoolCountsNow(s).bytes, 32u * 1024);
  EXPECT_GT(SpoolCountsNow(s).dropped, 0u);
  SpoolClose(s);
}

// A crash leaves a segment that ends in a torn record, or the acknowledged
// place damaged: what is sound is kept, and nothing sound is skipped.
TEST_F(SpoolTest, TornEndsAndADamagedPlace) {
  Spool* s = Open();
  ASSERT_NE(s, nullptr);
  Append(s, 0, 5);
  SpoolPos pos = SpoolAckedPos(s);
  Read r = ReadAll(s, &pos);
  SpoolAck(s, r.ends[1]);
  SpoolClose(s);

  const std::vector<std::string> segments = Segments(dir);
  ASSERT_EQ(segments.size(), 1u);
  const std::string segment = dir + "/" + segments[0];
  const std::string whole = ReadFile(segment);
  std::string torn;
  SpoolFrame("half a record", &torn);
  WriteFile(segment, whole + torn.substr(0, torn.size() - 3));

  s = Open();
  ASSERT_NE(s, nullptr);
  pos = SpoolAckedPos(s);
  r = ReadAll(s, &pos);
  EXPECT_EQ(r.messages, (std::vector<std::string>{Msg(2), Msg(3), Msg(4)}));
  EXPECT_EQ(ReadFile(segment), whole);
  Append(s, 5, 1);
  pos = r.ends.back();
  EXPECT_EQ(ReadAll(s, &pos).messages, std::vector<std::string>{Msg(5)});
  SpoolClose(s);

  for (const char* damage : {"", "garbage", "1 3\n"}) {  // no file, nonsense, not a record boundary
    WriteFile(dir + "/acked", damage);
    if (damage[0] == '\0') unlink((dir + "/acked").c_str());
    s = Open();
    ASSERT_NE(s, nullptr);
    pos = SpoolAckedPos(s);
    r = ReadAll(s, &pos);
    ASSERT_FALSE(r.messages.empty()) << damage;
    EXPECT_EQ(r.messages.front(), Msg(0)) << damage;  // sent again, never skipped
    SpoolClose(s);
  }
}

TEST_F(SpoolTest, OneServerAtATime) {
  Spool* s = Open();
  ASSERT_NE(s, nullptr);
  std::string why;
  EXPECT_EQ(SpoolOpen(dir, MB, &why), nullptr);
  EXPECT_NE(why.find("in use by another server"), std::string::npos) << why;
  SpoolClose(s);
  s = SpoolOpen(dir, MB, &why);
  EXPECT_NE(s, nullptr) << why;
  SpoolClose(s);
}

// A full disk costs the batch that did not fit (counted), never a torn
// record; appends go on once there is room again.
TEST_F(SpoolTest, FullDisk) {
  SmallDisk disk;
  std::string why;
  if (!disk.Mount(dir + "-disk", 256 * 1024, &why)) GTEST_SKIP() << why;
  dir = disk.Path("spool");
  Spool* s = Open();
  ASSERT_NE(s, nullptr);
  Append(s, 0, 2);
  disk.Fill();
  std::string batch;
  for (int i = 0; i < 100; ++i) SpoolFrame(Msg(2 + i, 1000), &batch);
  uint64_t dropped = 0;
  int error = 0;
  EXPECT_FALSE(SpoolAppend(s, batch, 100, &dropped, &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(dropped, 100u);
  EXPECT_EQ(SpoolCountsNow(s).dropped, 100u);
  disk.Free();
  Append(s, 102, 1);
  SpoolPos pos = SpoolAckedPos(s);
  EXPECT_EQ(ReadAll(s, &pos).messages, (std::vector<std::string>{Msg(0), Msg(1), Msg(102)}));
  SpoolClose(s);
}

}  // namespace
