#include "client_state.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

namespace {

// Constructed in place and never destroyed: a destructor run at exit would
// free the notes under a thread that still registers.
alignas(ClientState) unsigned char storage[sizeof(ClientState)];

// A fork takes every lock in the lock order, so that no other thread holds
// one at the moment of the fork and the child finds them all free.
void LockForFork() EXCLUSIVE_LOCK_FUNCTION(gClient.connection.lock, gClient.notes.lock,
                                           gClient.script.lock) {
  gClient.connection.lock.Lock();
  gClient.notes.lock.Lock();
  gClient.script.lock.Lock();
}

void UnlockAfterFork() UNLOCK_FUNCTION(gClient.connection.lock, gClient.notes.lock,
                                       gClient.script.lock) {
  gClient.script.lock.Unlock();
  gClient.notes.lock.Unlock();
  gClient.connection.lock.Unlock();
}

// The parent's region is not mapped in the child (MADV_DONTFORK), and its
// descriptors are the parent's: the child lets go of them and hands a
// region of its own to the server at its first request.
void ForgetRegionInChild() EXCLUSIVE_LOCKS_REQUIRED(gClient.connection.lock) {
  ClientConnection& cc = gClient.connection;
  const bool made = cc.regionMade.exchange(false);
  if (made) {
    close(cc.region.memFd);
    close(cc.region.eventFd);
  }
  cc.region = Region();
  if (gClient.connection.regionServerFd >= 0) close(gClient.connection.regionServerFd);
  gClient.connection.regionServerFd = -1;
  gClient.connection.regionServer = 0;
  cc.nextRegionCheckNs.store(0);
  cc.regionTimedOut.store(false);
  const uint32_t use = cc.regionUse.load();
  // Connected through the region: the child's requests go on the inherited
  // queue handle until its own region is taken.
  const bool owed = use != REGION_UNUSED && cc.current.load() != nullptr;
  cc.regionUse.store(owed ? REGION_OFFER_DUE : REGION_UNUSED);
}

// The child has lost no lines of its own, whatever its parent counted. (Its
// notes start afresh when it first takes one: RegistrationNotes::takenBy.)
void UnlockInChild() UNLOCK_FUNCTION(gClient.connection.lock, gClient.notes.lock,
                                     gClient.script.lock) {
  UndeliveredCount& lost = gClient.undelivered;
  lost.count.store(0);
  lost.firstNs.store(0);
  lost.serverLost.store(false);
  lost.reporting.store(false);
  gClient.end.waitedInVain.store(false);
  ForgetRegionInChild();
  UnlockAfterFork();
}

ClientState& MakeState() {
  ClientState* state = new (storage) ClientState;
  // Before any thread of the program can call the library.
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockInChild);
  return *state;
}

}  // namespace

ClientState& gClient = MakeState();
