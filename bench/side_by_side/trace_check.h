// The bench's trace messages and their check in the files the server wrote.
//
// A bench message is "<sender> <seq> a typical trace line of about sixty
// chars": the sender is a letter and two digits ("s03", the name the sender
// registers under), the sequence number ten digits from 0. In a trace file it
// stands after the first " > " of the line (the default template
// "$N ($P:$T) [$I] > $M"); every other line (header, footer, registry lines,
// source-change marks, probes) is skipped.
#ifndef VRN_BENCH_TRACE_CHECK_H
#define VRN_BENCH_TRACE_CHECK_H

#include <stddef.h>

#include <map>
#include <string>

// Longest bench message with its string end.
constexpr size_t BENCH_MESSAGE_SIZE = 64;

// The sender's name: `tag` and two digits of `index` (0 to 99); from 100 on
// the letters after `tag` (100 to 199: tag + 1 ...). The caller keeps the
// letter within 'a'..'z'.
std::string SenderName(char tag, int index);

// The message of line `seq` of `sender` into `out` (BENCH_MESSAGE_SIZE bytes).
void FormatBenchMessage(const std::string& sender, long seq, char* out);

// The printf format and arguments that give the same text (for VrnWriteTrace).
#define BENCH_MESSAGE_FORMAT "%s %010ld a typical trace line of about sixty chars"

// Parses a trace line; true for a bench line, with its sender and sequence.
bool ParseBenchLine(const char* line, size_t length, std::string* sender, long* seq);

struct CheckResult {
  bool readable = false;
  long found = 0;        // bench lines of the expected senders, duplicates included
  long lost = 0;         // sent but not in the file
  long duplicates = 0;   // in the file more than once
  long outOfOrder = 0;   // behind a later line of the same sender
  long unexpected = 0;   // of another sender, or past what was sent
  bool Clean() const { return readable && lost == 0 && duplicates == 0 && outOfOrder == 0 && unexpected == 0; }
};

// Checks the file at `path` against `sent` (sender → lines sent, numbered
// from 0): each must be there once, in order per sender. Lines of senders not
// in `sent` count as unexpected unless `othersAllowed`.
CheckResult CheckTraceFile(const std::string& path, const std::map<std::string, long>& sent,
                           bool othersAllowed);

// "400000 lines, all there in order" or what is wrong, for the progress output.
std::string DescribeCheck(const CheckResult& r);

#endif  // VRN_BENCH_TRACE_CHECK_H
