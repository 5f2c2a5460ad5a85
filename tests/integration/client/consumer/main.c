/* Calls the library with no server running: the send fails quietly. */
#include <stdio.h>
#include <vrn.h>

int main(void) {
  BOOL sent = VrnWriteString("nobody listens");
  printf("consumer sent=%d\n", sent);
  return sent == FALSE ? 0 : 1;
}
