#include "server_forwarding.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// A relay that fails is tried again after 1 s, 2 s, 4 s ... and then every 60 s.
TEST(ServerForwarding, RetriesLessAndLessOften) {
  std::vector<int> waits;
  int s = 0;
  for (int i = 0; i < 9; ++i) waits.push_back(s = NextRetrySeconds(s));
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

}  // namespace
