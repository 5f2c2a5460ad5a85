/* lttng_calls: the in-process tracers beside VrnWriteTrace, timed call by
 * call as vrn_e2e_bench calls times it (call_timer.h): the anchors' typed
 * LTTng-UST tracepoint (anchors:msg, a thread index, a number and a
 * ~60-character string) and LTTng's printf-style tracef with the format of
 * this system's bench line. Each in bursts (the consumer daemon given time
 * to drain its buffers between them) and paced one call each G us.
 *
 *   lttng_calls [--bursts R] [--burst B] [--lines N] [--gap-us G]
 *
 * Built by side_by_side.sh against the anchors' provider; run inside a
 * session that enables anchors:msg and lttng_ust_tracef:* (else the calls
 * are disabled tracepoints and cost next to nothing). Prints
 * "R<TAB>lttng-call/<typed|tracef>/<burst|paced><TAB>p50_ns=..." lines. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <lttng/tracef.h>

#include "anchors_tp.h"
#include "call_timer.h"

enum Kind { TYPED, TRACEF };

static const char TEXT[] = "c00 a typical trace line of about sixty chars.........";

static uint64_t Call(enum Kind kind, long seq) {
  const uint64_t t = CallClockNs();
  if (kind == TYPED)
    lttng_ust_tracepoint(anchors, msg, 0, (unsigned long)seq, TEXT);
  else
    lttng_ust_tracef("%s %010ld a typical trace line of about sixty chars", "c00", seq);
  return CallClockNs() - t;
}

int main(int argc, char** argv) {
  long bursts = 20, burst = 2000, lines = 20000, gapUs = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const long v = atol(argv[i + 1]);
    if (!strcmp(argv[i], "--bursts")) bursts = v;
    else if (!strcmp(argv[i], "--burst")) burst = v;
    else if (!strcmp(argv[i], "--lines")) lines = v;
    else if (!strcmp(argv[i], "--gap-us")) gapUs = v;
    else return 2;
  }
  if (bursts < 1 || burst < 1 || lines < 1 || gapUs < 0) return 2;
  const size_t most = (size_t)(bursts * burst > lines ? bursts * burst : lines);
  uint64_t* ns = malloc(most * sizeof *ns);
  if (ns == NULL) return 1;
  const uint64_t overhead = CallTimerOverheadNs();
  static const char* const names[] = {"typed", "tracef"};
  long seq = 0;
  for (int kind = TYPED; kind <= TRACEF; ++kind) {
    size_t n = 0;
    for (long b = 0; b < bursts; ++b) {
      for (long i = 0; i < burst; ++i) ns[n++] = Call((enum Kind)kind, seq++);
      usleep(20000); /* the consumer daemon empties the sub-buffers */
    }
    char key[64];
    snprintf(key, sizeof key, "lttng-call/%s/burst", names[kind]);
    CallPrintFigures(key, CallQuantiles(ns, n, overhead), n, overhead);
    printf("\n");
    uint64_t next = CallClockNs();
    for (long i = 0; i < lines; ++i) {
      next += (uint64_t)gapUs * 1000u;
      CallSpinUntil(next);
      ns[i] = Call((enum Kind)kind, seq++);
    }
    snprintf(key, sizeof key, "lttng-call/%s/paced", names[kind]);
    CallPrintFigures(key, CallQuantiles(ns, (size_t)lines, overhead), (size_t)lines, overhead);
    printf("\n");
    fflush(stdout);
  }
  free(ns);
  return 0;
}
