#include "tone.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "program.h"

namespace {

constexpr unsigned SAMPLE_RATE = 8000;

// True when tones go to the log instead of the speaker.
bool LogLine(const char* line) {
  const char* log = getenv("VRN_TONE_LOG");
  if (log == nullptr || log[0] == '\0') return false;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd >= 0) {
    // One write per line: O_APPEND keeps lines of several writers whole.
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
  }
  return true;
}

// At most this much of a tone is played; a longer one is silent after it.
constexpr unsigned MAX_PLAYED_MS = 10000;

std::vector<unsigned char> SquareWave(unsigned frequency, unsigned durationMs) {
  if (durationMs > MAX_PLAYED_MS) durationMs = MAX_PLAYED_MS;
  std::vector<unsigned char> samples(static_cast<size_t>(SAMPLE_RATE) * durationMs / 1000, 0x80);
  if (frequency == 0 || static_cast<uint64_t>(frequency) * 2 > SAMPLE_RATE) return samples;
  for (size_t i = 0; i < samples.size(); ++i) {
    // High for the first half of each period.
    samples[i] = (i * static_cast<uint64_t>(frequency) * 2 / SAMPLE_RATE) % 2 == 0 ? 0xc0 : 0x40;
  }
  return samples;
}

// Writes everything, or stops when the reader has gone. SIGPIPE is held off
// in this thread only and a pending one is taken away again.
void WriteAll(int fd, const std::vector<unsigned char>& data) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  size_t done = 0;
  bool broken = false;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (broken) {
    timespec zero = {0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Runs one player on the samples; true when it played them all. A player
// that hangs on a busy device is not waited for beyond the limit.
bool Play(const char* const argv[], const std::vector<unsigned char>& samples, int64_t limitMs) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  ProgramIo io;
  io.input = pipeFds[0];
  io.output = PROGRAM_DEV_NULL;
  io.ownGroup = false;
  pid_t pid = -1;
  int rc = StartProgram(argv, io, &pid);
  close(pipeFds[0]);
  if (rc != 0) {
    close(pipeFds[1]);
    return false;
  }
  WriteAll(pipeFds[1], samples);
  close(pipeFds[1]);
  return WaitProgram(pid, static_cast<int>(limitMs)) == 0;
}

// Sleeps until `end` on the monotonic clock.
void SleepUntil(const timespec& end) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
}

void PlayTone(unsigned frequency, unsigned durationMs) {
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += durationMs / 1000;
  end.tv_nsec += static_cast<long>(durationMs % 1000) * 1000000;
  if (end.tv_nsec >= 1000000000) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000;
  }
  std::vector<unsigned char> samples = SquareWave(frequency, durationMs);
  static const char* const paplay[] = {"paplay", "--raw", "--format=u8", "--rate=8000",
                                       "--channels=1", nullptr};
  static const char* const aplay[] = {"aplay", "-q", "-t", "raw", "-f", "U8", "-r", "8000",
                                      "-c", "1", nullptr};
  int64_t limit = static_cast<int64_t>(durationMs) + 3000;
  if (!samples.empty() && !Play(paplay, samples, limit)) Play(aplay, samples, limit);
  // Silent or not, the tone takes its time.
  SleepUntil(end);
}

}  // namespace

void Beep(unsigned frequency, unsigned durationMs) {
  char line[64];
  snprintf(line, sizeof(line), "beep %u %u\n", frequency, durationMs);
  if (LogLine(line)) return;
  PlayTone(frequency, durationMs);
}

void Alarm(AlarmKind kind) {
  if (LogLine(kind == ALARM_ERROR ? "alarm error\n" : "alarm warning\n")) return;
  if (kind == ALARM_ERROR) {
    PlayTone(880, 100);
    PlayTone(440, 100);
  } else {
    PlayTone(660, 100);
  }
}
