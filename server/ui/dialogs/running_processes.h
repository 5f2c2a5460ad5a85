// The Running Processes dialog (template 11800): every process of the machine
// with its id, thread count and name, refreshed by a timer or on request, and
// Kill. Window thread only.
#ifndef VRN_UI_RUNNING_PROCESSES_H
#define VRN_UI_RUNNING_PROCESSES_H

#include <functional>
#include <vector>

#include "process_list.h"

class DialogOwner;
class VrnDialog;

// The time a killed process gets to end before the list is taken again (ms).
constexpr int KILL_SETTLE_MS = 250;

// Opens the dialog modeless above `frame` and disables menu item 11225 until
// it closes. Kill signals only the process the list showed: the same pid,
// command name and start time as in the snapshot (SignalSameProcess);
// otherwise nothing is killed, the warning sound says so and the list is
// taken again. "MANUAL REFRESH" and "REFRESH RATE" are read now: unless manual,
// the list is rebuilt every "REFRESH RATE" seconds (0 counts as 1), keeping
// the selected position. nullptr when the template cannot be loaded. A
// snapshot that fails sounds the error alarm and closes the dialog.
VrnDialog* ShowRunningProcesses(DialogOwner* frame);

// Tests: `hook` takes the place of the /proc snapshot (false = it failed); an
// empty function restores it.
using ProcessSnapshotHook = std::function<bool(std::vector<ProcessInfo>* out)>;
void SetProcessSnapshotHook(ProcessSnapshotHook hook);

// Tests: runs after Kill was confirmed, before the process is checked and
// signalled, with the snapshot's record of it (which it may change, as a
// process that ended and whose pid was taken again would); an empty function
// removes it.
using ProcessKillHook = std::function<void(ProcessInfo* process)>;
void SetProcessKillHook(ProcessKillHook hook);

#endif  // VRN_UI_RUNNING_PROCESSES_H
