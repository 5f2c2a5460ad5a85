// The backlog between the reader and the dispatcher: a batch that meets a
// full backlog goes in, in order, as room is made; the keys that order its
// items among the regions' records; and the consumer's wake-up.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "request_backlog.h"

namespace {

// Items numbered by their code, so that the order can be checked.
std::vector<BacklogItem*> Numbered(RequestBacklog* b, uint32_t first, size_t count) {
  std::vector<BacklogItem*> items(count);
  BacklogAcquireMany(b, items.data(), count);
  for (size_t i = 0; i < count; ++i) items[i]->element.code = first + static_cast<uint32_t>(i);
  return items;
}

TEST(Backlog, ABatchThatMeetsAFullBacklogWaitsForRoomAndKeepsItsOrder) {
  RequestBacklog b;
  std::vector<BacklogItem*> most = Numbered(&b, 0, BACKLOG_CAPACITY - 2);
  ASSERT_TRUE(BacklogPushMany(&b, most.data(), most.size()));
  std::vector<BacklogItem*> batch = Numbered(&b, BACKLOG_CAPACITY - 2, 6);
  std::thread reader([&] { EXPECT_TRUE(BacklogPushMany(&b, batch.data(), batch.size())); });
  uint32_t next = 0;
  std::vector<BacklogItem*> taken(64);
  while (next < BACKLOG_CAPACITY + 4) {
    const size_t n = BacklogTake(&b, taken.data(), 3, true);
    ASSERT_GT(n, 0u);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(taken[i]->element.code, next++);
    BacklogRelease(&b, taken.data(), n);
  }
  reader.join();
  EXPECT_EQ(b.queued.load(), 0u);
  BacklogClear(&b);
}

// A keyed take gives a bound below every later push's key: the key of the
// first item it left, or, when it took all, a time before any later push.
TEST(Backlog, KeyedTakesBoundEveryLaterPush) {
  RequestBacklog b;
  std::vector<BacklogItem*> first = Numbered(&b, 0, 3);
  ASSERT_TRUE(BacklogPushMany(&b, first.data(), first.size()));
  std::vector<BacklogItem*> second = Numbered(&b, 3, 1);
  ASSERT_TRUE(BacklogPushMany(&b, second.data(), second.size()));
  std::vector<BacklogItem*> taken(8);
  int64_t bound = 0;
  bool stopping = true;
  ASSERT_EQ(BacklogTakeKeyed(&b, taken.data(), 2, &bound, &stopping), 2u);
  EXPECT_FALSE(stopping);
  EXPECT_EQ(bound, first[2]->key) << "the first item left";
  EXPECT_LE(taken[0]->key, taken[1]->key);
  BacklogRelease(&b, taken.data(), 2);
  ASSERT_EQ(BacklogTakeKeyed(&b, taken.data(), 8, &bound, &stopping), 2u);
  EXPECT_GE(bound, second[0]->key);
  BacklogRelease(&b, taken.data(), 2);
  std::vector<BacklogItem*> later = Numbered(&b, 4, 1);
  ASSERT_TRUE(BacklogPushMany(&b, later.data(), later.size()));
  EXPECT_GT(later[0]->key, bound);
  ASSERT_EQ(BacklogTakeKeyed(&b, taken.data(), 8, &bound, &stopping), 1u);
  BacklogRelease(&b, taken.data(), 1);
  BacklogClear(&b);
}

bool Readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// The eventfd wakes a consumer that said it sleeps, once per sleep, and at
// the stop; a consumer that is awake costs the pushes nothing.
TEST(Backlog, APushWakesOnlyASleepingConsumer) {
  RequestBacklog b;
  ASSERT_TRUE(BacklogOpenWakeup(&b));
  const int fd = b.wakeFd.load();
  std::vector<BacklogItem*> items = Numbered(&b, 0, 2);
  ASSERT_TRUE(BacklogPush(&b, items[0]));
  EXPECT_FALSE(Readable(fd)) << "awake: no wake-up";
  EXPECT_FALSE(BacklogPrepareSleep(&b)) << "items are there: no sleep";
  std::vector<BacklogItem*> taken(2);
  int64_t bound = 0;
  bool stopping = false;
  ASSERT_EQ(BacklogTakeKeyed(&b, taken.data(), 2, &bound, &stopping), 1u);
  BacklogRelease(&b, taken.data(), 1);
  ASSERT_TRUE(BacklogPrepareSleep(&b));
  std::thread reader([&] { BacklogPush(&b, items[1]); });
  reader.join();
  EXPECT_TRUE(Readable(fd));
  BacklogAwake(&b);
  EXPECT_FALSE(Readable(fd)) << "read back to 0";
  ASSERT_EQ(BacklogTakeKeyed(&b, taken.data(), 2, &bound, &stopping), 1u);
  BacklogRelease(&b, taken.data(), 1);
  BacklogStop(&b);
  EXPECT_TRUE(Readable(fd));
  EXPECT_FALSE(BacklogPrepareSleep(&b)) << "stopping";
  BacklogClear(&b);
  EXPECT_EQ(b.wakeFd.load(), -1);
}

}  // namespace
