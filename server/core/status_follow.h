// The feed of lines for the status channel's "follow" subscriptions: each
// subscriber has a bounded queue that the dispatcher thread fills without
// ever waiting, and that the status thread empties into the subscriber's
// connection. A subscriber that cannot keep up loses lines; the next line
// it gets is preceded by "lost\tCOUNT".
#ifndef VRN_CORE_STATUS_FOLLOW_H
#define VRN_CORE_STATUS_FOLLOW_H

#include <string>
#include <vector>

struct Follower;

// Called, from the dispatcher thread, when a follower's queue was empty and
// has lines now; it must not block (it wakes the status thread).
void SetFollowerWake(void (*wake)());

// Subscribes with the fields of a "follow" request (vrn_status.h) and appends
// to `out` the acknowledgement and the kept lines asked for. nullptr (and an
// "error" line appended) for a request that cannot be served. Status thread.
Follower* StartFollowing(const std::vector<std::string>& request, std::string* out);

// Appends the lines that came for `follower` since the last call, a gap line
// first when some were lost, up to about `maxBytes`. Status thread.
void TakeFollowedLines(Follower* follower, std::string* out, size_t maxBytes);

// Ends the subscription and frees `follower`. Status thread.
void StopFollowing(Follower* follower);

#endif  // VRN_CORE_STATUS_FOLLOW_H
