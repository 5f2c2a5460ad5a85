// Tones and alarms. With VRN_TONE_LOG set (and not empty), each is appended to
// that file as one line ("beep FREQ MS", "alarm error", "alarm warning") in a
// single O_APPEND write, so that lines of several processes never mix; it is
// neither played nor waited for. A log that cannot be written loses the line,
// and still nothing is played.
//
// Without VRN_TONE_LOG a tone is played as a square wave through the first of
// `paplay` and `aplay` on PATH that plays it (started without a shell); where
// neither does, it is silent. Either way the call takes the tone's duration
// (of which at most the first 10 seconds are played).
// An error alarm is a falling pair of short tones (880 Hz, 440 Hz, 100 ms
// each), a warning one short tone (660 Hz, 100 ms).
// Safe from any thread.
#ifndef VRN_PLATFORM_TONE_H
#define VRN_PLATFORM_TONE_H

enum AlarmKind { ALARM_ERROR, ALARM_WARNING };

// Sounds `frequency` Hz for `durationMs` and returns when it has ended.
void Beep(unsigned frequency, unsigned durationMs);
// The system alarm (the window system's error or warning sound).
void Alarm(AlarmKind kind);

#endif  // VRN_PLATFORM_TONE_H
