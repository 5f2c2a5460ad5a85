#include "settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "profile.h"
#include "tone.h"
#include "utf8_cut.h"
#include "vrn_version.h"
#include "window_iface.h"

namespace {

const char APP[] = "VARNEL";
const char NO_HOME_TEXT[] =
    "VRN_SERV enviroment variable\nis not set in the Config.sys\n\nPlease Set this variable "
    "before\nrunning Varnel/2";
const char NO_HOME_TITLE[] = "Varnel/2 : ERROR";

enum FieldKind { FIELD_TEXT, FIELD_DATA };

// One profile key and the member that holds it. Data members are 1, 2 or 4
// bytes wide and stored little-endian.
struct Field {
  const char* key;
  FieldKind kind;
  size_t offset;
  size_t size;
};

#define TEXT_FIELD(key, member) \
  Field { key, FIELD_TEXT, offsetof(ServerSettings, member), sizeof(ServerSettings::member) }
#define DATA_FIELD(key, member) \
  Field { key, FIELD_DATA, offsetof(ServerSettings, member), sizeof(ServerSettings::member) }

const Field F_FORMAT = TEXT_FIELD("FORMAT", format);
const Field F_DATE_FORMAT = TEXT_FIELD("DATE FORMAT", dateFormat);
const Field F_TIME_FORMAT = TEXT_FIELD("TIME FORMAT", timeFormat);
const Field F_HEADER = TEXT_FIELD("HEADER", header);
const Field F_FOOTER = TEXT_FIELD("FOOTER", footer);
const Field F_TRACE_NAME = TEXT_FIELD("TRACE NAME", traceName);
const Field F_EDITOR = TEXT_FIELD("EDITOR", editor);
const Field F_INVOCATION = TEXT_FIELD("INVOCATION", invocation);
const Field F_FONT_STRING = TEXT_FIELD("FONT STRING", fontString);
const Field F_FONT_NAME = TEXT_FIELD("FONT NAME", fontName);
const Field F_FILE_MODE = DATA_FIELD("FILE MODE", fileMode);
const Field F_TRACE_UNKNOWN = DATA_FIELD("TRACE UNKNOWN", traceUnknown);
const Field F_TRACE_DUMP = DATA_FIELD("TRACE DUMP", traceDump);
const Field F_TRACE_APPEND = DATA_FIELD("TRACE APPEND", traceAppend);
const Field F_TRACE_WATCH = DATA_FIELD("TRACE WATCH", traceWatch);
const Field F_TRACE_PROCESS = DATA_FIELD("TRACE PROCESS", traceProcess);
const Field F_TRACE_PROC_TID_1 = DATA_FIELD("TRACE PROC TID 1", traceProcTid1);
const Field F_TRACE_MARK_CHANGE = DATA_FIELD("TRACE MARK CHANGE", traceMarkChange);
const Field F_LANGUAGE = DATA_FIELD("LANGUAGE", language);
const Field F_FONT_SIZE = DATA_FIELD("FONT SIZE", fontSize);
const Field F_FONT_FLAGS = DATA_FIELD("FONT FLAGS", fontFlags);
const Field F_MANUAL_REFRESH = DATA_FIELD("MANUAL REFRESH", manualRefresh);
const Field F_REFRESH_RATE = DATA_FIELD("REFRESH RATE", refreshRate);

// The order in which the start reads the keys, and so the order in which the
// missing ones are added to the profile ("VERSION" comes first, on its own).
const Field* const LOAD_ORDER[] = {
    &F_FORMAT,          &F_DATE_FORMAT,       &F_TIME_FORMAT,   &F_HEADER,
    &F_FOOTER,          &F_FILE_MODE,         &F_TRACE_UNKNOWN, &F_TRACE_DUMP,
    &F_TRACE_APPEND,    &F_TRACE_WATCH,       &F_TRACE_NAME,    &F_TRACE_PROCESS,
    &F_TRACE_PROC_TID_1, &F_TRACE_MARK_CHANGE, &F_LANGUAGE,      &F_EDITOR,
    &F_INVOCATION,      &F_FONT_STRING,       &F_FONT_NAME,     &F_FONT_SIZE,
    &F_FONT_FLAGS,      &F_MANUAL_REFRESH,    &F_REFRESH_RATE};

const Field* const SAVE_ORDER[] = {
    &F_FORMAT,        &F_DATE_FORMAT,   &F_TIME_FORMAT,      &F_HEADER,
    &F_FOOTER,        &F_TRACE_NAME,    &F_EDITOR,           &F_INVOCATION,
    &F_FILE_MODE,     &F_TRACE_UNKNOWN, &F_TRACE_DUMP,       &F_TRACE_APPEND,
    &F_TRACE_WATCH,   &F_TRACE_PROCESS, &F_TRACE_PROC_TID_1, &F_TRACE_MARK_CHANGE,
    &F_LANGUAGE,      &F_FONT_STRING,   &F_FONT_NAME,        &F_FONT_SIZE,
    &F_FONT_FLAGS,    &F_MANUAL_REFRESH, &F_REFRESH_RATE};

// The longest home directory whose default file names still fit their
// 255-character settings ("/vrn_trc.trc" is the longest suffix).
constexpr size_t MAX_HOME_LENGTH = sizeof(ServerSettings::traceName) - 1 - (sizeof "/vrn_trc.trc" - 1);

char* Member(ServerSettings* s, const Field& f) { return reinterpret_cast<char*>(s) + f.offset; }
const char* Member(const ServerSettings* s, const Field& f) {
  return reinterpret_cast<const char*>(s) + f.offset;
}

// Members hold host-order integers; the profile holds little-endian bytes.
void ToBytes(const char* member, size_t size, unsigned char* bytes) {
  uint32_t value = 0;
  if (size == 1) value = static_cast<unsigned char>(*member);
  if (size == 2) {
    uint16_t v;
    memcpy(&v, member, 2);
    value = v;
  }
  if (size == 4) memcpy(&value, member, 4);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void FromBytes(const unsigned char* bytes, size_t size, char* member) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (size == 1) *member = static_cast<char>(value);
  if (size == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    memcpy(member, &v, 2);
  }
  if (size == 4) memcpy(member, &value, 4);
}

bool WriteField(Profile* p, const ServerSettings& s, const Field& f) {
  if (f.kind == FIELD_TEXT) return ProfileWriteString(p, APP, f.key, Member(&s, f));
  unsigned char bytes[4];
  ToBytes(Member(&s, f), f.size, bytes);
  return ProfileWriteData(p, APP, f.key, bytes, f.size);
}

// True when the profile holds the key in a usable form: any text for a text
// key, exactly the member's width for a data key.
bool ReadField(const Profile* p, ServerSettings* s, const Field& f) {
  if (f.kind == FIELD_TEXT) {
    char text[sizeof(ServerSettings::homeDirectory)];
    if (!ProfileQueryString(p, APP, f.key, text, f.size)) return false;
    memcpy(Member(s, f), text, strlen(text) + 1);
    return true;
  }
  unsigned char bytes[4];
  size_t length = sizeof bytes;
  if (!ProfileQueryData(p, APP, f.key, bytes, &length) || length != f.size) return false;
  FromBytes(bytes, f.size, Member(s, f));
  return true;
}

void PutWindowPos(const WindowPos& pos, unsigned char* bytes) {
  const uint32_t words[9] = {pos.fl,
                             static_cast<uint32_t>(pos.cy),
                             static_cast<uint32_t>(pos.cx),
                             static_cast<uint32_t>(pos.y),
                             static_cast<uint32_t>(pos.x),
                             pos.hwndInsertBehind,
                             pos.hwnd,
                             pos.ulReserved1,
                             pos.ulReserved2};
  for (size_t w = 0; w < 9; ++w) {
    for (size_t i = 0; i < 4; ++i) bytes[w * 4 + i] = static_cast<unsigned char>(words[w] >> (8 * i));
  }
}

WindowPos GetWindowPos(const unsigned char* bytes) {
  uint32_t words[9];
  for (size_t w = 0; w < 9; ++w) {
    words[w] = 0;
    for (size_t i = 0; i < 4; ++i) words[w] |= static_cast<uint32_t>(bytes[w * 4 + i]) << (8 * i);
  }
  WindowPos pos;
  pos.fl = words[0];
  pos.cy = static_cast<int32_t>(words[1]);
  pos.cx = static_cast<int32_t>(words[2]);
  pos.y = static_cast<int32_t>(words[3]);
  pos.x = static_cast<int32_t>(words[4]);
  pos.hwndInsertBehind = words[5];
  pos.hwnd = words[6];
  pos.ulReserved1 = words[7];
  pos.ulReserved2 = words[8];
  return pos;
}

// The home directory and a name, joined as they are: a home that ends in "/"
// gives two slashes in a row. LoadSettings makes sure the result fits.
void JoinHome(char* buffer, size_t size, const char* home, const char* name) {
  const std::string joined = std::string(home) + name;
  CopySettingText(buffer, size, joined.c_str());
}

}  // namespace

ServerSettings DefaultSettings(const char* home) {
  if (home == nullptr) home = "";
  ServerSettings d = InitialSettings();
  static_assert(sizeof VRN_VERSION <= sizeof d.version, "the system's version fits \"VERSION\"");
  CopySettingText(d.version, sizeof d.version, VRN_VERSION);
  CopySettingText(d.format, sizeof d.format, "$N ($P:$T) [$I] > $M");
  CopySettingText(d.dateFormat, sizeof d.dateFormat, "YY.MM.DD");
  CopySettingText(d.timeFormat, sizeof d.timeFormat, "hh.mm.ss.tt");
  JoinHome(d.header, sizeof d.header, home, "/header.hdr");
  JoinHome(d.footer, sizeof d.footer, home, "/footer.ftr");
  JoinHome(d.traceName, sizeof d.traceName, home, "/vrn_trc.trc");
  d.fileMode = 0;
  d.traceProcess = 1;
  d.traceProcTid1 = 1;
  d.traceDump = 1;
  d.traceUnknown = 0;
  d.traceAppend = 0;
  d.traceWatch = 1;
  d.traceMarkChange = 1;
  d.language = 'E';
  CopySettingText(d.editor, sizeof d.editor, "E.EXE");
  CopySettingText(d.invocation, sizeof d.invocation, "%s");
  d.fontSize = 8 * 65536;
  d.fontFlags = 0;
  d.manualRefresh = 0;
  d.refreshRate = 10;
  return d;
}

SettingsSlot::SettingsSlot() : current(std::make_shared<const ServerSettings>(InitialSettings())) {}

SettingsSlot& ServerSettingsSlot() {
  static SettingsSlot slot;
  return slot;
}

namespace {

// The profile cannot be used as it is: one line on standard error (the window
// does not exist yet, and a detached server's standard error is its log).
void ReportProfile(const char* path, const char* what) {
  fprintf(stderr, "vrnserv: the profile %s %s\n", path, what);
}

// A read-only profile is said once per run, at the start or at the first save.
void NoteReadOnly(const Profile* p, const char* path) {
  if (ProfileIsReadOnly(p) && !ServerSettingsSlot().readOnlySaid.exchange(true)) {
    ReportProfile(path, "is read-only: settings are read from it but never written to it");
  }
}

// Lines that cannot be read stay in the file and their keys get defaults,
// which would otherwise pass without a word.
void NoteUnreadableLines(const Profile* p, const char* path) {
  const size_t count = ProfileUnreadableLines(p);
  if (count == 0) return;
  const std::string what =
      count == 1 ? std::string("has 1 line that cannot be read; it is kept as it is, and a key in it "
                               "counts as missing (its default is used)")
                 : "has " + std::to_string(count) +
                       " lines that cannot be read; they are kept as they are, and the keys in them "
                       "count as missing (their defaults are used)";
  ReportProfile(path, what.c_str());
}

[[noreturn]] void NoHomeDirectory() {
  int result = Window().messageBox(Window().context, NO_HOME_TEXT, NO_HOME_TITLE,
                                   MB_ENTER | MB_ERROR | MB_SYSTEMMODAL | MB_MOVEABLE);
  if (result == MBID_ERROR) Alarm(ALARM_ERROR);
  exit(1);
}

}  // namespace

ServerSettings InitialSettings() {
  ServerSettings s;
  memset(&s, 0, sizeof s);
  CopySettingText(s.fontString, sizeof s.fontString, "8.Courier");
  CopySettingText(s.fontName, sizeof s.fontName, "Courier");
  s.traceMarkChange = 1;
  s.fontSize = 8 * 65536;
  return s;
}

std::shared_ptr<const ServerSettings> CurrentSettings(SettingsSlot& slot) {
  MutexLock lock(&slot.lock);
  return slot.current;
}

std::shared_ptr<const ServerSettings> CurrentSettings() {
  return CurrentSettings(ServerSettingsSlot());
}

void ReplaceSettings(SettingsSlot& slot, const ServerSettings& s) {
  auto fresh = std::make_shared<const ServerSettings>(s);
  std::shared_ptr<const ServerSettings> old;
  {
    MutexLock lock(&slot.lock);
    old = std::move(slot.current);
    slot.current = std::move(fresh);
  }
  // `old` is released here, outside the lock.
}

void ReplaceSettings(const ServerSettings& s) { ReplaceSettings(ServerSettingsSlot(), s); }

void CopySettingText(char* buffer, size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  if (text == nullptr) text = "";
  const size_t n = Utf8CutLength(text, strlen(text), size - 1);
  memmove(buffer, text, n);
  buffer[n] = '\0';
}

bool AdjustWindowPos(WindowPos* pos, bool wasRead, const ScreenMetrics& m) {
  bool usable = wasRead;
  if (wasRead) {
    const long minHeight = static_cast<long>(m.cyTitleBar) + m.cyHScroll + 3L * m.cyMenu;
    const long minWidth = 5L * m.cxVScroll;
    if (pos->cy > m.cyScreen || pos->cx > m.cxScreen || pos->cx < minWidth ||
        pos->cy < minHeight) {
      usable = false;
    }
  }
  pos->fl = WINDOW_POS_RESTORE_FLAGS;
  if (pos->x < WINDOW_POS_MIN_XY) pos->x = WINDOW_POS_MIN_XY;
  if (pos->y < WINDOW_POS_MIN_XY) pos->y = WINDOW_POS_MIN_XY;
  return usable;
}

void LoadSettings(const ScreenMetrics& metrics) {
  const char* home = getenv("VRN_SERV");
  // An empty value would put the profile at the root of the file system.
  if (home == nullptr || home[0] == '\0') NoHomeDirectory();

  ServerSettings s = InitialSettings();
  const size_t homeLength = strlen(home);
  if (homeLength >= sizeof s.homeDirectory || homeLength > MAX_HOME_LENGTH) {
    // Cutting the home directory would read and write files elsewhere: act as
    // for a profile that cannot be opened, and let Save fail the same way.
    if (homeLength < sizeof s.homeDirectory) CopySettingText(s.homeDirectory, sizeof s.homeDirectory, home);
    ReplaceSettings(s);
    Alarm(ALARM_WARNING);
    return;
  }
  CopySettingText(s.homeDirectory, sizeof s.homeDirectory, home);
  JoinHome(s.profilePath, sizeof s.profilePath, s.homeDirectory, "/VRNSERV.INI");

  int error = 0;
  int systemError = 0;
  Profile* p = ProfileOpen(s.profilePath, &error, &systemError);
  const ServerSettings d = DefaultSettings(s.homeDirectory);
  if (p == nullptr) {
    // The server runs on the defaults, as on a first start, and the user's
    // file is left as it is (a Save fails the same way).
    char why[160];
    ProfileOpenErrorText(error, systemError, why, sizeof why);
    ReportProfile(s.profilePath, (std::string(why) + ": the default settings are used").c_str());
    ServerSettings fallback = d;
    memcpy(fallback.homeDirectory, s.homeDirectory, sizeof fallback.homeDirectory);
    memcpy(fallback.profilePath, s.profilePath, sizeof fallback.profilePath);
    ReplaceSettings(fallback);
    Alarm(ALARM_WARNING);
    return;
  }
  NoteReadOnly(p, s.profilePath);
  NoteUnreadableLines(p, s.profilePath);

  if (!ProfileQueryString(p, APP, "VERSION", s.version, sizeof s.version)) {
    CopySettingText(s.version, sizeof s.version, d.version);
    ProfileWriteString(p, APP, "VERSION", s.version);
  }

  unsigned char bytes[WINDOW_POS_BYTES];
  size_t length = sizeof bytes;
  bool read = ProfileQueryData(p, APP, "WIN SIZE", bytes, &length) && length == WINDOW_POS_BYTES;
  if (read) s.windowPos = GetWindowPos(bytes);
  s.restoreWindow = AdjustWindowPos(&s.windowPos, read, metrics);

  for (const Field* f : LOAD_ORDER) {
    if (ReadField(p, &s, *f)) continue;
    memcpy(Member(&s, *f), Member(&d, *f), f->size);
    WriteField(p, s, *f);
  }
  ProfileClose(p);
  ReplaceSettings(s);
}

bool SaveSettings() {
  const auto s = CurrentSettings();
  if (s->profilePath[0] == '\0') return false;
  Profile* p = ProfileOpen(s->profilePath);
  if (p == nullptr) return false;
  NoteReadOnly(p, s->profilePath);
  bool ok = true;
  for (const Field* f : SAVE_ORDER) ok = WriteField(p, *s, *f) && ok;
  return ProfileClose(p) && ok;
}

bool SaveWindowPos(const WindowPos& pos) {
  const auto s = CurrentSettings();
  if (s->profilePath[0] == '\0') return false;
  Profile* p = ProfileOpen(s->profilePath);
  if (p == nullptr) return false;
  NoteReadOnly(p, s->profilePath);
  unsigned char bytes[WINDOW_POS_BYTES];
  PutWindowPos(pos, bytes);
  bool ok = ProfileWriteData(p, APP, "WIN SIZE", bytes, sizeof bytes);
  return ProfileClose(p) && ok;
}
