// The lines of the Running Processes list: one per process, "%04u  %03u :  %s"
// with the process id, its thread count and its name, ordered by process id,
// and the way back from a line to the process it names (for Kill). No widgets
// here, so that tests check the lines directly.
#ifndef VRN_UI_PROCESS_LINES_H
#define VRN_UI_PROCESS_LINES_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "process_list.h"

constexpr std::size_t PROCESS_LINE_MAX = 129;   // a longer line is cut
constexpr std::size_t PROCESS_NAME_MAX = 127;   // characters of a name taken
constexpr std::size_t PROCESS_LINE_READ = 127;  // characters Kill reads back

// The name shown for a process: its command name (at most 127 characters);
// a kernel thread, which has no program of its own, in brackets as ps shows
// it ("[kthreadd]"); "-- unknown --" when the name could not be read.
std::string ProcessDisplayName(const ProcessInfo& process);

// The list line of one process, at most PROCESS_LINE_MAX characters.
std::string ProcessListLine(const ProcessInfo& process);

// The lines of `processes`, lowest process id first, whatever their order.
std::vector<std::string> ProcessListLines(const std::vector<ProcessInfo>& processes);
// `processes` in the order of their lines.
void SortProcessesById(std::vector<ProcessInfo>* processes);

// Reads a list line back as Kill does: of its first PROCESS_LINE_READ
// characters, the process id is the whole number at the start and the name the
// text behind the first " :  " ("" when there is none). False when the line
// does not start with a process id that can name one process (1 to 2^31 - 1):
// 0 and negative ids would signal whole process groups.
bool ParseProcessLine(const std::string& line, pid_t* pid, std::string* name);

#endif  // VRN_UI_PROCESS_LINES_H
