// Whether a server serves the test's runtime directory.
#ifndef VRN_TESTS_SERVER_READY_H
#define VRN_TESTS_SERVER_READY_H

// True when the ready semaphore is posted and the server queue answers.
bool ServerReady();

#endif  // VRN_TESTS_SERVER_READY_H
