// The backlog between the reader and the dispatcher: a batch that meets a
// full backlog goes in, in order, as room is made; and the consumer looks for
// the next items only while the reader says it is busy.
#include <gtest/gtest.h>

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

TEST(Backlog, TheConsumerLooksForItemsOnlyWhileTheReaderIsBusy) {
  RequestBacklog b;
  // A quiet reader: no looking at all, whatever the limit.
  EXPECT_FALSE(BacklogAwaitBusyProducer(&b, 60u * 1000 * 1000));
  // A busy reader that brings nothing: given up after the limit.
  BacklogProducerBusy(&b, true);
  EXPECT_FALSE(BacklogAwaitBusyProducer(&b, 1000));
  // A busy reader's next read is found.
  std::thread reader([&] {
    std::vector<BacklogItem*> items = Numbered(&b, 7, 2);
    BacklogPushMany(&b, items.data(), items.size());
  });
  EXPECT_TRUE(BacklogAwaitBusyProducer(&b, 60u * 1000 * 1000));
  reader.join();
  // It stops looking as soon as the reader finds the socket empty.
  std::vector<BacklogItem*> taken(2);
  ASSERT_EQ(BacklogTake(&b, taken.data(), 2, false), 2u);
  BacklogRelease(&b, taken.data(), 2);
  std::thread quiet([&] { BacklogProducerBusy(&b, false); });
  EXPECT_FALSE(BacklogAwaitBusyProducer(&b, 60u * 1000 * 1000));
  quiet.join();
  BacklogClear(&b);
}

}  // namespace
