// Tones and alarms. With VRN_TONE_LOG set, each is appended to that file as one
// line ("beep FREQ MS", "alarm error", "alarm warning") and neither played nor
// waited for.
#ifndef VRN_PLATFORM_TONE_H
#define VRN_PLATFORM_TONE_H

enum AlarmKind { ALARM_ERROR, ALARM_WARNING };

// Sounds `frequency` Hz for `durationMs` and returns when it has ended.
void Beep(unsigned frequency, unsigned durationMs);
// The system alarm (the window system's error or warning sound).
void Alarm(AlarmKind kind);

#endif  // VRN_PLATFORM_TONE_H
