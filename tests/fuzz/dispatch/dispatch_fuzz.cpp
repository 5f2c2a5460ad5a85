// libFuzzer target: one queue element's handling. The input is a code
// selector, a sender, a length and the element's bytes; file names the
// element would open are mapped into a scratch folder, so that the fuzzer
// never writes outside it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dispatch_request.h"
#include "registration.h"
#include "settings.h"
#include "vrn_protocol.h"
#include "window_iface.h"

namespace {

const uint32_t CODES[] = {RQ_SESSION_ENDED, RQ_REGISTER,    RQ_DEREGISTER,  RQ_TRACE,
                          RQ_OPEN_TRACE,    RQ_CLOSE_TRACE, RQ_TRACE_ON_OFF, RQ_APPEND_ON_OFF,
                          11108,            RQ_STOP_PROCESS, RQ_DUMP_ON_OFF, RQ_STOP_SERVER,
                          RQ_DUMP_CLOSE,    RQ_REGISTER_RUN};

void DropRefresh(void*) {}
void DropEnded(void*, std::string, unsigned long) {}
void DropId(void*, unsigned) {}
int Box(void*, const char*, const char*, unsigned) { return MBID_OK; }
const WindowInterface silent = {nullptr,     DropRefresh, DropRefresh, DropEnded, DropId,
                                DropRefresh, DropRefresh, DropRefresh, Box};

bool Setup() {
  // A scratch folder below the working directory (the build's when run as a
  // test), so that runs leave nothing elsewhere.
  char dir[4096];
  if (!getcwd(dir, sizeof dir - 32)) abort();
  strcat(dir, "/dispatch_scratch");
  mkdir(dir, 0700);
  if (chdir(dir) != 0) abort();
  ServerSettings s = DefaultSettings(dir);
  snprintf(s.homeDirectory, sizeof s.homeDirectory, "%s/", dir);
  ReplaceSettings(s);
  SetWindowInterface(&silent);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 4) return 0;
  uint8_t selector = data[0];
  uint32_t pid = 1 + data[1] % 4;
  uint8_t lengthMode = data[2];
  uint8_t modeByte = data[3];
  data += 4;
  size -= 4;

  // Mostly the known codes; sometimes any 32-bit value.
  uint32_t code = CODES[selector % (sizeof CODES / sizeof CODES[0])];
  if (selector >= 240 && size >= 4) {
    memcpy(&code, data, 4);
    data += 4;
    size -= 4;
  }
  if (code == RQ_REGISTER_RUN && selector % 7 != 0) code = RQ_TRACE;  // keep runs rare

  alignas(8) unsigned char element[VRN_REQUEST_SIZE];
  memset(element, 0, sizeof element);
  size_t copied = size < sizeof element ? size : sizeof element;
  memcpy(element, data, copied);
  size_t length = lengthMode < 200 ? sizeof element : copied;
  bool truncated = lengthMode == 255;

  if (code == RQ_OPEN_TRACE || code == RQ_REGISTER_RUN) {
    // Only plain names in the scratch folder.
    TraceRequest* r = reinterpret_cast<TraceRequest*>(element);
    char name[16];
    snprintf(name, sizeof name, "f%u.trc", static_cast<unsigned>(static_cast<uint8_t>(r->text[0]) % 8));
    memset(r->text, 0, sizeof r->text);
    strcpy(r->text, name);
  }

  ServerSettings s = *CurrentSettings();
  s.fileMode = modeByte & 1;
  s.traceProcess = (modeByte >> 1) & 1;
  s.traceProcTid1 = (modeByte >> 2) & 1;
  s.traceAppend = (modeByte >> 3) & 1;
  s.traceMarkChange = (modeByte >> 4) & 1;
  ReplaceSettings(s);

  // One dispatcher state over the run, as the dispatcher thread keeps it.
  static DispatchState state(ServerOutput());
  DispatchElement(state, code, pid, element, length, truncated);
  if (modeByte == 0xFF) FreeRegistry(ServerOutput());
  return 0;
}
