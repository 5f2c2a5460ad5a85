// A second server's dispatcher: it finds the queue owned and ends the process.
#include <unistd.h>

#include "dispatcher.h"
#include "event_sem.h"
#include "vrn_protocol.h"

int main() {
  EventSem sem;
  bool open = EventSemOpen(VRN_SEM_NAME, &sem) == SEM_OK;
  if (!StartDispatcher(open ? &sem : nullptr)) return 4;
  sleep(30);
  return 0;
}
