#include "process_lines.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "utf8_cut.h"

namespace {

// `text` cut to `max` characters, never inside a UTF-8 sequence.
std::string Cut(const std::string& text, std::size_t max) {
  return text.substr(0, Utf8CutLength(text.data(), text.size(), max));
}

}  // namespace

std::string ProcessDisplayName(const ProcessInfo& process) {
  if (!process.nameKnown) return "-- unknown --";
  const std::string name = Cut(process.name, PROCESS_NAME_MAX);
  return process.kernelThread ? "[" + name + "]" : name;
}

std::string ProcessListLine(const ProcessInfo& process) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%04u  %03u :  ", process.pid, process.threads);
  return Cut(numbers + ProcessDisplayName(process), PROCESS_LINE_MAX);
}

std::vector<std::string> ProcessListLines(const std::vector<ProcessInfo>& processes) {
  std::vector<const ProcessInfo*> ordered;
  ordered.reserve(processes.size());
  for (const ProcessInfo& p : processes) ordered.push_back(&p);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ProcessInfo* a, const ProcessInfo* b) { return a->pid < b->pid; });
  std::vector<std::string> lines;
  lines.reserve(ordered.size());
  for (const ProcessInfo* p : ordered) lines.push_back(ProcessListLine(*p));
  return lines;
}

void SortProcessesById(std::vector<ProcessInfo>* processes) {
  std::stable_sort(processes->begin(), processes->end(),
                   [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
}

bool ParseProcessLine(const std::string& line, pid_t* pid, std::string* name) {
  const std::string text = line.substr(0, PROCESS_LINE_READ);
  long long value = 0;
  std::size_t digits = 0;
  // Decimal, leading zeros and all: "0010" is process 10.
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    if (value > INT_MAX) return false;
    ++digits;
  }
  if (digits == 0 || value <= 0) return false;
  const std::size_t at = text.find(" :  ");
  *pid = static_cast<pid_t>(value);
  *name = at == std::string::npos ? std::string() : text.substr(at + 4);
  return true;
}
