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

#endif  // VRN_TESTS_RECEIVER_DUMP_H
