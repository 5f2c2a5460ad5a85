// The dump file of vrn_test_receiver: for each element read, one DumpHeader
// followed by min(length, VRN_REQUEST_SIZE) data bytes, in the order read.
#ifndef VRN_TESTS_RECEIVER_DUMP_H
#define VRN_TESTS_RECEIVER_DUMP_H

#include <stdint.h>

struct DumpHeader {
  uint32_t code;
  int32_t pid;        // the writer's, as the kernel reported it
  uint32_t length;    // data bytes after the request word, as sent
  uint32_t truncated; // 1 when longer than a request record
};

// The request word of a marker (a 32-bit number as its data): one the server
// reads and drops, so no client sends it for anything else.
constexpr uint32_t RECEIVER_MARKER = 11108;

#endif  // VRN_TESTS_RECEIVER_DUMP_H
