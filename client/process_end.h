// What the process's region still holds when the process ends. A server
// that reads the region holds its memory and writes what is left after the
// process has gone; a region whose server has ended (killed, with no new one
// yet) would take its records with it. So the end of the process hands such
// a region to a server that runs now, waits a little for it to write them,
// and, when none comes, says on standard error how many accepted lines will
// not be written. Internal to the client library.
#ifndef VRN_CLIENT_PROCESS_END_H
#define VRN_CLIENT_PROCESS_END_H

// How long the end of a process waits in all for a server to take its
// region and write what it holds.
constexpr int END_WAIT_MS = 2000;

// For VrnStopProcess, while the registrations are still known (so that a
// server that takes the region is told them first): when the region holds
// records and its server has ended, looks for a server that reads the queue
// (one that started meanwhile), hands it the region and waits until it has
// written them, at most END_WAIT_MS in all. Returns at once when the region's
// server lives or nothing waits. When no server came, the exit does not wait
// again: it only looks once and says what is left.
void SettleRegionAtStop();

#endif  // VRN_CLIENT_PROCESS_END_H
