/* vrn.h from C: every function is declared and callable. With no server and
 * a runtime directory that is refused, every call fails quietly, and only
 * VrnInitProcess sounds its tones (into VRN_TONE_LOG). */
#define _POSIX_C_SOURCE 200809L
#include "vrn.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static int failures = 0;

/* Counts a failure and goes on, so one run shows all of them; the do/while makes the macro a
   single statement. */
#define CHECK(cond)                                            \
  do {                                                         \
    if (!(cond)) {                                             \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                              \
    }                                                          \
  } while (0)

static void TraceV(const char* format, ...) VRN_PRINTF(1, 2);
/* VrnWriteTraceV takes a va_list, which only a variadic function like this one can supply. */
static void TraceV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VrnWriteTraceV(format, args);
  va_end(args);
}

int main(void) {
  const char* top = getenv("VRN_TEST_DIR");
  char dir[4096];
  BOOL ok;
  VRN_BOOL same;
  snprintf(dir, sizeof dir, "%s/refused", top != NULL ? top : "/tmp");
  mkdir(dir, 0755);
  /* mkdir's mode is cut by the umask and does nothing to a folder that exists already, so the mode
     is set again here. */
  chmod(dir, 0755);
  /* Set before the first Vrn call, so that none of them can find another runtime directory. */
  setenv("VRN_RUNTIME_DIR", dir, 1);

  ok = VrnInitProcess("c program", 'E');
  CHECK(ok == FALSE);
  CHECK(VrnRegisterProcess("c program") == FALSE);
  VrnWriteTrace("value %d", 1);
  TraceV("value %s", "two");
  CHECK(VrnWriteString("text") == FALSE);
  same = VrnOpenTrace("c.trc", TRUE);
  CHECK(same == FALSE);
  CHECK(VrnCloseTrace() == FALSE);
  CHECK(VrnTraceOnOff("TRUE") == FALSE);
  CHECK(VrnAppendOnOff("FALSE") == FALSE);
  CHECK(VrnDumpOnOff("TRUE") == FALSE);
  CHECK(VrnDumpClose() == FALSE);
  CHECK(VrnDeRegister() == 0);
  CHECK(VrnStopProcess() != 0);
  CHECK(VRN_MAX_TEXT == 2051 && VRN_MAX_TRACE == 2048);
  /* The whole program counts as one test: three failed checks still print "0 passed, 1 failed". */
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
