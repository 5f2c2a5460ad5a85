// vrnctl's side of the server's status channel (vrn_status.h) and the
// questions it asks of the runtime directory when the channel does not
// answer.
#ifndef VRN_SAMPLE_VRNCTL_CHANNEL_H
#define VRN_SAMPLE_VRNCTL_CHANNEL_H

#include <sys/types.h>

#include <string>
#include <vector>

// Reply time of a request that is answered at once (status, list, global).
constexpr int CHANNEL_REPLY_MS = 3000;

// Connects to the status channel. The descriptor (owned by the caller), or -1
// when no server listens or the runtime directory is refused. `serverPid`,
// when given, receives the listening process's id (0 when unknown).
int ChannelConnect(pid_t* serverPid = nullptr);

// Sends `request` (one line, without its "\n") and reads the whole reply.
// False when the channel did not answer within CHANNEL_REPLY_MS, or the
// server refused the connection ("busy" is then the reply's first field).
bool ChannelAsk(const std::string& request, std::string* reply);

// The fields of one line of a reply, split at tabs; the texts stay escaped,
// which keeps control bytes off the terminal.
std::vector<std::string> StatusFields(const std::string& line);

// A field's text with the channel's escapes undone (\\ \t \n \r \xHH).
std::string UnescapeField(const std::string& field);

// A request line with `fields` escaped and joined by tabs.
std::string RequestLine(const std::vector<std::string>& fields);

// True when a server reads the request queue of this runtime directory.
bool QueueAnswers();

// True while a server is coming up: its ready semaphore exists but is not
// posted yet.
bool ServerStarting();

#endif  // VRN_SAMPLE_VRNCTL_CHANNEL_H
