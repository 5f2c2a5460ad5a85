// Tests that pass, skip and fail, for gtest_main_test to pick from with
// --gtest_filter.
#include <gtest/gtest.h>

TEST(Probe, Passes) { EXPECT_TRUE(true); }
TEST(Probe, Skips) { GTEST_SKIP() << "the disk\nis not there"; }
TEST(Probe, SkipsWithoutReason) { GTEST_SKIP(); }
TEST(Probe, Fails) { EXPECT_TRUE(false); }
TEST(Probe, FailsThenSkips) {
  EXPECT_TRUE(false);
  GTEST_SKIP() << "too late";
}
