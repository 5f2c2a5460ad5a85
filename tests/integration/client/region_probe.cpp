// region_probe: a client of the shared-memory transport that misbehaves on
// purpose, for the tests of the server's checks. It makes a region and hands
// it over on a queue socket it was given (inherited as descriptor FD), then
// tells on standard output what the server answered.
//
//   region_probe FD offer           hand the region over as any client does
//   region_probe FD forged PID      the same, with SCM_CREDENTIALS naming PID
//                                   (only root may send that) and PID in
//                                   the header, as if PID had made it
//   region_probe look PID           tries to read process PID's descriptors
//
// Prints "answer N refusal R" (N: VrnRegionAnswer; 3 when nobody answered
// within 2 s) or, for look, "denied" / "readable". Exit code 0, 2 for bad
// arguments, 1 when the region could not be made or sent.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "queue.h"
#include "region.h"

namespace {

int Offer(int fd, pid_t forged) {
  Region r;
  if (!RegionCreate(4, VRN_REGION_MIN_LANE_BYTES, &r)) return 1;
  if (forged > 0) RegionHeaderOf(r)->ownerPid = static_cast<uint32_t>(forged);
  RegionPrepareOffer(r);
  TraceRequest rq;
  memset(&rq, 0, sizeof rq);
  uint32_t word = RQ_REGION_HANDOVER;
  iovec iov[2] = {{&word, sizeof word}, {&rq, sizeof rq}};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int)) + CMSG_SPACE(sizeof(ucred))];
  memset(control, 0, sizeof control);
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 2;
  msg.msg_control = control;
  msg.msg_controllen = forged > 0 ? sizeof control : CMSG_SPACE(2 * sizeof(int));
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {r.memFd, r.eventFd};
  memcpy(CMSG_DATA(c), fds, sizeof fds);
  if (forged > 0) {
    c = CMSG_NXTHDR(&msg, c);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred cred{forged, getuid(), getgid()};
    memcpy(CMSG_DATA(c), &cred, sizeof cred);
  }
  if (sendmsg(fd, &msg, MSG_NOSIGNAL) < 0) {
    perror("region_probe: sendmsg");
    return 1;
  }
  const uint32_t answer = RegionAwaitAnswer(r, 2000);
  printf("answer %u refusal %u\n", answer, RegionHeaderOf(r)->refusal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "look") == 0) {
    const std::string path = std::string("/proc/") + argv[2] + "/fd";
    DIR* dir = opendir(path.c_str());
    printf("%s\n", dir == nullptr ? "denied" : "readable");
    if (dir != nullptr) closedir(dir);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[2], "offer") == 0) return Offer(atoi(argv[1]), 0);
  if (argc == 4 && strcmp(argv[2], "forged") == 0) return Offer(atoi(argv[1]), atoi(argv[3]));
  fprintf(stderr, "usage: region_probe FD offer | FD forged PID | look PID\n");
  return 2;
}
