#include "relp_link.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>  // librelp.h uses size_t without it
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

// librelp's header has no C++ guard of its own.
extern "C" {
#include <librelp.h>
}

namespace {

// Interrupts the sender's waits; nothing else here uses it, and the kernel
// sends it only for sockets whose owner asked for it (none of ours).
constexpr int KICK_SIGNAL = SIGURG;

void OnKick(int) {}

void NoDebug(char*, ...) {}

}  // namespace

struct RelpLink {
  relpEngine_t* engine = nullptr;
  relpClt_t* client = nullptr;
  bool failed = false;    // librelp reported an error during this session
  std::string firstError; // its first specific text
};

namespace {

// librelp's texts that only say that something failed; a text that says
// what failed comes before or after them and is kept instead.
bool Generic(const char* message) {
  return strcmp(message, "error opening connection to remote peer") == 0 ||
         strcmp(message, "error waiting on required session state, session broken") == 0;
}

void Note(RelpLink* link, const std::string& text, bool generic) {
  link->failed = true;
  if (link->firstError.empty() && !generic) link->firstError = text;
}

void OnError(void* user, char*, char* message, relpRetVal) {
  if (user == nullptr || message == nullptr) return;
  Note(static_cast<RelpLink*>(user), message, Generic(message));
}

void OnAuthError(void* user, char* authInfo, char* message, relpRetVal) {
  if (user == nullptr) return;
  std::string text = "TLS: the relay's certificate is not accepted";
  if (message != nullptr) text += std::string(": ") + message;
  if (authInfo != nullptr && authInfo[0] != '\0') text += std::string(" (") + authInfo + ")";
  Note(static_cast<RelpLink*>(user), text, false);
}

void OnGenericError(char*, char*, relpRetVal) {}

// Why a connection to the relay cannot be made, found out with a plain TCP
// connect that sends nothing: "" when it can be made.
std::string TcpProblem(const addrinfo* address) {
  const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address->ai_protocol);
  if (fd < 0) return strerror(errno);
  int error = 0;
  if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, RELP_CONNECT_TIMEOUT_S * 1000) != 1) {
        error = ETIMEDOUT;
      } else {
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
  }
  close(fd);
  if (error == 0) return "";
  if (error == ECONNREFUSED) return "the relay refused the connection (nothing listens there)";
  if (error == ETIMEDOUT) return "the relay did not answer the connection in time";
  return std::string("the relay cannot be reached: ") + strerror(error);
}

// The session ends once its timeout has passed even while the TLS handshake,
// which librelp does on a blocking socket, hears nothing: the signal ends its
// wait, and librelp goes on without blocking, under its timeout.
struct HandshakeGuard {
  timer_t timer{};
  bool armed = false;
  HandshakeGuard() {
    sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = KICK_SIGNAL;
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
    itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_sec = RELP_TIMEOUT_S;
    when.it_interval.tv_sec = 1;
    armed = timer_settime(timer, 0, &when, nullptr) == 0;
  }
  ~HandshakeGuard() {
    if (armed) timer_delete(timer);
  }
};

}  // namespace

bool RelpAvailable() { return true; }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRN_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VRN_LEAK_CHECKED)
// librelp leaks on its own: the array of permitted peers of every client,
// and the TLS session (gnutls, libtasn1) of a connection whose handshake
// failed; the stacks end in gnutls, which has no frame pointers. Nothing of
// ours is behind it, and it would fail every sanitized run that forwards.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:librelp.so\nleak:libgnutls.so\nleak:libtasn1.so\n";
}
#endif

void RelpLinkPrepareThread() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnKick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked receive must return EINTR
    sigaction(KICK_SIGNAL, &sa, nullptr);
  });
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  sigemptyset(&set);
  sigaddset(&set, KICK_SIGNAL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

RelpLink* RelpLinkOpen(const RelpTarget& target, int* stop, std::string* cause) {
  const std::string port = std::to_string(target.port);
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(target.host.c_str(), port.c_str(), &hints, &addresses);
  if (resolved != 0) {
    *cause = "cannot resolve " + target.host + ": " + gai_strerror(resolved);
    return nullptr;
  }

  RelpLink* link = new RelpLink;
  relpRetVal r = relpEngineConstruct(&link->engine);
  if (r == RELP_RET_OK) {
    // librelp calls its debug hook unconditionally; without one it crashes.
    relpEngineSetDbgprint(link->engine, NoDebug);
    relpEngineSetOnErr(link->engine, OnError);
    relpEngineSetOnAuthErr(link->engine, OnAuthError);
    relpEngineSetOnGenericErr(link->engine, OnGenericError);
    relpEngineSetShutdownImmdtPtr(link->engine, stop);
    relpEngineSetEnableCmd(link->engine, reinterpret_cast<unsigned char*>(const_cast<char*>("syslog")),
                           eRelpCmdState_Required);
    if (target.tls) r = relpEngineSetTLSLibByName(link->engine, "gnutls");
  }
  if (r == RELP_RET_OK) r = relpEngineCltConstruct(link->engine, &link->client);
  if (r == RELP_RET_OK) {
    relpCltSetUsrPtr(link->client, link);
    relpCltSetTimeout(link->client, RELP_TIMEOUT_S);
    relpCltSetConnTimeout(link->client, RELP_CONNECT_TIMEOUT_S);
    relpCltSetWindowSize(link->client, RELP_WINDOW);
  }
  if (r == RELP_RET_OK && target.tls) {
    r = relpCltEnableTLS(link->client);
    if (r == RELP_RET_OK) r = relpCltSetCACert(link->client, const_cast<char*>(target.caFile.c_str()));
    if (r == RELP_RET_OK) r = relpCltSetOwnCert(link->client, const_cast<char*>(target.certFile.c_str()));
    if (r == RELP_RET_OK) r = relpCltSetPrivKey(link->client, const_cast<char*>(target.keyFile.c_str()));
    // "name": the chain must lead to the CA and the certificate must name
    // the host we asked for; gnutls's "certvalid" does not refuse a stranger.
    if (r == RELP_RET_OK) r = relpCltSetAuthMode(link->client, const_cast<char*>("name"));
    if (r == RELP_RET_OK) r = relpCltAddPermittedPeer(link->client, const_cast<char*>(target.host.c_str()));
  }
  if (r != RELP_RET_OK) {
    *cause = "librelp could not be set up (error " + std::to_string(r) + ")";
  } else {
    HandshakeGuard guard;
    r = relpCltConnect(link->client, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(port.c_str())),
                       reinterpret_cast<unsigned char*>(const_cast<char*>(target.host.c_str())));
    if (r != RELP_RET_OK) {
      if (!link->firstError.empty()) {
        *cause = link->firstError;
      } else {
        const std::string tcp = TcpProblem(addresses);
        *cause = !tcp.empty() ? tcp
                              : "the relay took the connection but no RELP session opened (error " +
                                    std::to_string(r) + ")";
      }
    }
  }
  freeaddrinfo(addresses);
  if (r != RELP_RET_OK) {
    RelpLinkAbort(link);
    return nullptr;
  }
  return link;
}

bool RelpLinkSend(RelpLink* link, const char* message, size_t length, std::string* cause) {
  const relpRetVal r = relpCltSendSyslog(
      link->client, reinterpret_cast<unsigned char*>(const_cast<char*>(message)), length);
  if (r == RELP_RET_OK && !link->failed) return true;
  *cause = link->firstError.empty() ? "the RELP session broke (error " + std::to_string(r) + ")"
                                    : link->firstError;
  return false;
}

bool RelpLinkClose(RelpLink* link, std::string* cause) {
  if (link->client != nullptr) relpEngineCltDestruct(link->engine, &link->client);
  const bool ok = !link->failed;
  if (!ok) *cause = link->firstError.empty() ? "the relay did not answer the close" : link->firstError;
  RelpLinkAbort(link);
  return ok;
}

void RelpLinkAbort(RelpLink* link) {
  if (link == nullptr) return;
  if (link->client != nullptr) relpEngineCltDestruct(link->engine, &link->client);
  if (link->engine != nullptr) relpEngineDestruct(&link->engine);
  delete link;
}

void RelpLinkInterrupt(int* stop, pthread_t thread) {
  __atomic_store_n(stop, 1, __ATOMIC_SEQ_CST);
  pthread_kill(thread, KICK_SIGNAL);
}
