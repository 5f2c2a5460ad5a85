// The build without librelp: there is no RELP, and the forwarder says so.
#include "relp_link.h"

struct RelpLink {};

bool RelpAvailable() { return false; }

void RelpLinkPrepareThread() {}

RelpLink* RelpLinkOpen(const RelpTarget&, int*, std::string* cause) {
  *cause = RELP_MISSING;
  return nullptr;
}

bool RelpLinkSend(RelpLink*, const char*, size_t, std::string* cause) {
  *cause = "no RELP in this build";
  return false;
}

bool RelpLinkClose(RelpLink* link, std::string* cause) {
  RelpLinkAbort(link);
  *cause = "no RELP in this build";
  return false;
}

void RelpLinkAbort(RelpLink* link) { delete link; }

void RelpLinkInterrupt(int* stop, pthread_t) { __atomic_store_n(stop, 1, __ATOMIC_SEQ_CST); }
