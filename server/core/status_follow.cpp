#include "status_follow.h"

void SetFollowerWake(void (*)()) {}

Follower* StartFollowing(const std::vector<std::string>&, std::string* out) {
  *out += "error\tthis server has no feed of lines\n";
  return nullptr;
}

void TakeFollowedLines(Follower*, std::string*, size_t) {}

void StopFollowing(Follower*) {}
