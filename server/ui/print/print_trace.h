// Printing a trace file on a thread of its own, so that the window stays
// responsive. Several jobs may run at the same time.
#ifndef VRN_UI_PRINT_TRACE_H
#define VRN_UI_PRINT_TRACE_H

#include <string>

#include "printing.h"

// Starts the job for `fileName` on `printer` (the thread gets its own copy of
// the name). On failure to start the thread: the error alarm, false.
bool PrintTraceFile(PrinterHandle printer, const std::string& fileName);

// Waits for every job started so far (at exit, before the window goes).
void JoinPrintJobs();

#endif  // VRN_UI_PRINT_TRACE_H
