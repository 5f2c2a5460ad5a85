// The feed between the dispatcher and the writer thread. The dispatcher's
// side costs a copy under a leaf lock per batch and a wake-up only when the
// writer sleeps; the writer swaps the whole buffer out, so neither holds the
// lock longer than a copy.
#include <string.h>

#include <algorithm>
#include <chrono>

#include "forward_impl.h"

ForwardFeed& Feed() {
  static ForwardFeed* feed = new ForwardFeed;  // never freed: see ForwardFeed
  return *feed;
}

void ForwardLines(const ForwardInput* lines, size_t count) {
  ForwardFeed& feed = Feed();
  bool wake = false;
  {
    MutexLock hold(&feed.lock);
    if (!feed.enabled) return;
    for (size_t i = 0; i < count; ++i) {
      const ForwardInput& in = lines[i];
      FeedLineHead head;
      memset(&head, 0, sizeof head);
      head.kind = in.kind;
      head.pid = in.pid;
      head.tid = in.tid;
      head.timeUs = in.timeUs;
      head.nameLength = static_cast<uint32_t>(std::min(in.name.size(), FEED_NAME_MAX));
      head.textLength = static_cast<uint32_t>(std::min(in.text.size(), FEED_TEXT_MAX));
      head.seq = feed.nextSeq++;
      ++feed.forwarded;
      if (feed.buffer.size() + sizeof head + head.nameLength + head.textLength > FEED_MAX_BYTES) {
        ++feed.overflow;
        continue;
      }
      feed.buffer.append(reinterpret_cast<const char*>(&head), sizeof head);
      feed.buffer.append(in.name.data(), head.nameLength);
      feed.buffer.append(in.text.data(), head.textLength);
      ++feed.lines;
    }
    wake = feed.writerWaiting && (feed.lines > 0 || feed.overflow > 0);
    if (wake) feed.writerWaiting = false;
  }
  if (wake) feed.ready.Signal();
}

bool FeedTake(std::string* packed, uint64_t* lines, uint64_t* overflow, int waitMs) {
  ForwardFeed& feed = Feed();
  packed->clear();
  MutexLock hold(&feed.lock);
  if (feed.lines == 0 && feed.overflow == 0 && !feed.stop) {
    feed.writerWaiting = true;
    feed.ready.WaitFor(&feed.lock, std::chrono::milliseconds(waitMs));
    feed.writerWaiting = false;
  }
  // Swapping keeps both buffers' capacity: after the first batches neither
  // side allocates.
  packed->swap(feed.buffer);
  *lines = feed.lines;
  *overflow = feed.overflow;
  feed.lines = 0;
  feed.overflow = 0;
  return !(feed.stop && *lines == 0 && *overflow == 0);
}

void FeedDecode(const std::string& packed,
                const std::function<void(const FeedLineHead&, std::string_view, std::string_view)>& each) {
  size_t at = 0;
  while (at + sizeof(FeedLineHead) <= packed.size()) {
    FeedLineHead head;
    memcpy(&head, packed.data() + at, sizeof head);
    at += sizeof head;
    const std::string_view name(packed.data() + at, head.nameLength);
    at += head.nameLength;
    const std::string_view text(packed.data() + at, head.textLength);
    at += head.textLength;
    each(head, name, text);
  }
}
