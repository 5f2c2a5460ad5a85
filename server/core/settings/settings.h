// The server's settings: one record, filled from the profile "VRNSERV.INI" in
// the home directory ($VRN_SERV) at start, saved on request.
//
// Readers never see a record change underneath them: the record in force is
// an immutable snapshot behind a shared pointer, in a slot (SettingsSlot)
// whose lock guards only the pointer. A reader (any thread) takes one
// snapshot per unit of work with CurrentSettings() and reads it without a
// lock; the window thread, the only writer, copies the snapshot, changes the
// copy and puts the whole copy in force with ReplaceSettings(). A reader sees
// the old record or the new one, never a mix, and an old snapshot stays valid
// while someone holds it. The server has one slot (ServerSettingsSlot()),
// which the functions without a slot argument use.
#ifndef VRN_CORE_SETTINGS_H
#define VRN_CORE_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "mutex.h"

// The main window's position and size ("WIN SIZE"), stored as 36 bytes,
// little-endian, in this order. y is the distance of the frame's lower edge
// from the bottom of the screen.
struct WindowPos {
  uint32_t fl;
  int32_t cy;
  int32_t cx;
  int32_t y;
  int32_t x;
  uint32_t hwndInsertBehind;  // stored as queried; ignored
  uint32_t hwnd;              // stored as queried; ignored
  uint32_t ulReserved1;       // stored as queried; ignored
  uint32_t ulReserved2;       // stored as queried; ignored
};
static_assert(sizeof(WindowPos) == 36, "WIN SIZE is a 36-byte record");

constexpr size_t WINDOW_POS_BYTES = 36;
// fl of a record read at start: size, move, show and restore.
constexpr uint32_t WINDOW_POS_RESTORE_FLAGS = 0x100B;
// x and y below this are raised to it.
constexpr int32_t WINDOW_POS_MIN_XY = 10;

struct ServerSettings {            // one member per profile key, fixed-size buffers
  char version[10];                // "VERSION"
  char format[127];                // "FORMAT"
  char dateFormat[127];            // "DATE FORMAT"
  char timeFormat[127];            // "TIME FORMAT"
  char header[256];                // "HEADER"
  char footer[256];                // "FOOTER"
  char traceName[256];             // "TRACE NAME"
  uint32_t fileMode;               // "FILE MODE" 0 per-thread, else per-process
  uint32_t traceProcess;           // "TRACE PROCESS"
  uint32_t traceProcTid1;          // "TRACE PROC TID 1"
  uint32_t traceDump;              // "TRACE DUMP"
  uint32_t traceUnknown;           // "TRACE UNKNOWN"
  uint32_t traceAppend;            // "TRACE APPEND"
  uint32_t traceWatch;             // "TRACE WATCH"
  uint32_t traceMarkChange;        // "TRACE MARK CHANGE"
  char language;                   // "LANGUAGE" (a letter, 1 byte)
  char editor[127];                // "EDITOR"
  char invocation[127];            // "INVOCATION"
  char fontString[127];            // "FONT STRING"
  char fontName[127];              // "FONT NAME"
  int32_t fontSize;                // "FONT SIZE" FIXED 16.16
  uint16_t fontFlags;              // "FONT FLAGS"
  uint32_t manualRefresh;          // "MANUAL REFRESH"
  uint32_t refreshRate;            // "REFRESH RATE"
  WindowPos windowPos;             // "WIN SIZE", adjusted when read
  bool restoreWindow;              // a usable "WIN SIZE" was read
  char homeDirectory[260];         // $VRN_SERV as it is
  char profilePath[260];           // homeDirectory + "/VRNSERV.INI"; "" when unusable
};

// The screen and frame sizes, in pixels, that decide whether a stored window
// position is usable.
struct ScreenMetrics {
  int cxScreen;
  int cyScreen;
  int cyTitleBar;
  int cyMenu;
  int cyHScroll;
  int cxVScroll;
};

// The record before anything is loaded: strings empty but "FONT STRING"
// "8.Courier" and "FONT NAME" "Courier", flags 0 but "TRACE MARK CHANGE" 1,
// "FONT SIZE" 8.0, "LANGUAGE" and "REFRESH RATE" 0, restoreWindow false.
ServerSettings InitialSettings();

// Every setting's default, as a first start writes them into the profile: the
// header, footer and global trace file names are `home` joined with
// "/header.hdr", "/footer.ftr" and "/vrn_trc.trc" as they are (a home ending
// in "/" gives two slashes). The rest as InitialSettings (homeDirectory and
// profilePath empty, restoreWindow false). The one place the defaults are
// written out; tests build their settings from it.
ServerSettings DefaultSettings(const char* home);

// Where the settings in force are kept.
struct SettingsSlot {
  SettingsSlot();
  Mutex lock;
  std::shared_ptr<const ServerSettings> current GUARDED_BY(lock);  // never null
  // A read-only profile has been reported (once per run).
  std::atomic<bool> readOnlySaid{false};
};

// The server's, living until the process ends; the initial record until
// LoadSettings has run.
SettingsSlot& ServerSettingsSlot();

// The settings in force; never null. Readers on any thread take one snapshot
// per unit of work (the dispatcher: one per request) and read it without a
// lock.
std::shared_ptr<const ServerSettings> CurrentSettings(SettingsSlot& slot) LOCKS_EXCLUDED(slot.lock);
std::shared_ptr<const ServerSettings> CurrentSettings();
// The writer only (the window thread): puts a whole new record in force
// (readers see old or new, never a mix).
void ReplaceSettings(SettingsSlot& slot, const ServerSettings& s) LOCKS_EXCLUDED(slot.lock);
void ReplaceSettings(const ServerSettings& s);

// Copies `text` into a setting's buffer of `size` bytes, cut to size - 1 bytes
// (back to the start of a UTF-8 character when a cut would split one).
void CopySettingText(char* buffer, size_t size, const char* text);

// Reads the profile of $VRN_SERV into the record in force; every missing key
// gets its default, written to the profile at once ("WIN SIZE" never,
// "VERSION" only when missing). Main thread, once, before other threads.
// Without VRN_SERV (or with it empty) shows "VRN_SERV enviroment variable..."
// through Window().messageBox (an error alarm when the box cannot be shown)
// and ends the process with exit code 1. A profile that cannot be read (a
// directory in its place, larger than 64 MiB, refused by the system): warning
// alarm, a line on standard error that says why, every setting at its
// default as on a first start, and the file left as it is. A home directory
// too long for the record's paths: warning alarm, the initial values stay
// (profilePath is "" then). A read-only profile (see ProfileIsReadOnly) is
// read, the missing keys get their defaults in memory only, and standard
// error says once per run that it is never written. Lines of the profile
// that cannot be read are counted in one line on standard error.
void LoadSettings(const ScreenMetrics& metrics);

// Writes the settings in force to the profile (not "VERSION", not "WIN SIZE").
// False when the profile cannot be opened or is read-only (nothing written),
// otherwise whether closing it (which puts the changes on the disk) succeeded.
bool SaveSettings();

// Writes "WIN SIZE" alone (the Exit dialog). False when the profile cannot be
// opened, is read-only or cannot be written.
bool SaveWindowPos(const WindowPos& pos);

// The check of a stored position: usable unless taller or wider than the
// screen, narrower than 5 vertical scroll bars, or lower than a title bar, a
// horizontal scroll bar and 3 menus. Read or not, `pos` gets fl =
// WINDOW_POS_RESTORE_FLAGS and x, y raised to at least 10. Returns whether a
// record was read and is usable.
bool AdjustWindowPos(WindowPos* pos, bool wasRead, const ScreenMetrics& metrics);

#endif  // VRN_CORE_SETTINGS_H
