// Must not compile under clang's lock checks, which the client library is
// built with: it reads a guarded member without its lock and calls a
// function without the lock that it requires. client_lock_check_test
// compiles it and looks for both complaints.
#include "client_state.h"
#include "registrations.h"

char FirstLetterOfTheProgram() { return gClient.script.programName[0]; }

int ReplayWithoutTheConnectionLock(QueueClient* queue) { return ReplayRegistrations(queue); }
