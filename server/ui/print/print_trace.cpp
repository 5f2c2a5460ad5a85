#include "print_trace.h"

#include <list>
#include <system_error>
#include <thread>

#include "files.h"
#include "mutex.h"
#include "tone.h"

namespace {

Mutex jobsMutex;
std::list<std::thread> jobs GUARDED_BY(jobsMutex);  // started and not yet joined

void PrintJobThread(PrinterHandle printer, std::string name) {
  const FileHandle file = FileReset(name.c_str());
  if (!file) {
    Alarm(ALARM_ERROR);
    return;
  }
  PrintJob* job = nullptr;
  if ((PrtOpenPrintJob(printer, "Varnel/2 Trace File", &job) & 0xFFFF) != 0) {
    Alarm(ALARM_ERROR);
    FileClose(file);
    return;
  }
  char line[2048];
  while (FileReadLn(file, line, sizeof line) == FILE_OK) PrtWriteLn(job, line);
  PrtClosePrintJob(job);
  FileClose(file);
}

}  // namespace

bool PrintTraceFile(PrinterHandle printer, const std::string& fileName) {
  MutexLock lock(&jobsMutex);
  try {
    jobs.emplace_back(PrintJobThread, printer, fileName);
  } catch (const std::system_error&) {
    Alarm(ALARM_ERROR);
    return false;
  }
  return true;
}

void JoinPrintJobs() {
  std::list<std::thread> running;
  {
    MutexLock lock(&jobsMutex);
    running.swap(jobs);
  }
  for (std::thread& t : running)
    if (t.joinable()) t.join();
}
