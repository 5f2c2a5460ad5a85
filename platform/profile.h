// Profile files: named text values and byte blocks under an application name
// and a key, kept in a small text file.
//
// The file is UTF-8 text. Each application is a section line "[NAME]", each
// key under it a line "KEY=VALUE". Keys are compared exactly as given: case
// and spaces count, nothing is trimmed. A text value stands after the "=" as it
// is, with the escapes \\ \n \r \t, \xHH for other control bytes and for bytes
// that are not UTF-8, and \# for a "#" in first place. A byte block is "#" and
// two hex digits per byte, lowest address first ("FONT SIZE=#00000800").
//
// Lines that cannot be read (no "=", a bad escape, odd or bad hex digits, a NUL
// byte, keys before any section, the keys of a section line that is not
// "[NAME]") are kept exactly as they are and count as missing keys. Writing
// keeps every section, key and line it did not change, in their order; a new
// key goes to the end of its section, a new section to the end of the file.
//
// A profile is read whole when it is opened and held in memory until it is
// closed. Writes change the memory copy; ProfileFlush and ProfileClose put it
// on the disk by replacing the file atomically (a temporary file in the same
// directory, synced, renamed over the old one, the directory synced), so a
// crash leaves the old file or the new one, never a mix. The rename needs
// only a writable folder, so a file that is read-only (see ProfileIsReadOnly)
// is checked before and never replaced. A damaged or binary file is never a
// reason to crash: what cannot be read is missing.
//
// A Profile is used by one thread at a time.
#ifndef VRN_PLATFORM_PROFILE_H
#define VRN_PLATFORM_PROFILE_H

#include <stddef.h>

struct Profile;

// Why ProfileOpen gave no profile.
enum ProfileOpenError {
  PROFILE_OPENED = 0,
  PROFILE_NOT_A_FILE = 1,   // a directory (or another kind of file) stands there
  PROFILE_TOO_LARGE = 2,    // larger than 64 MiB
  PROFILE_UNREADABLE = 3,   // the system refused the open or the read
  PROFILE_NOT_CREATED = 4   // missing, and it cannot be created
};

// Opens the profile at `path`; a missing file is created (empty) at once.
// Returns nullptr when the file cannot be read or created, and then puts the
// reason in `*error` and, for PROFILE_UNREADABLE and PROFILE_NOT_CREATED, the
// errno in `*systemError` (either may be null).
Profile* ProfileOpen(const char* path, int* error = nullptr, int* systemError = nullptr);

// A short English text for a ProfileOpen error ("is a directory or not a
// regular file", "is larger than 64 MiB", ... with the errno's text where
// there is one), for a line on standard error.
const char* ProfileOpenErrorText(int error, int systemError, char* buffer, size_t size);

// True when the opened file may not be replaced: it has no write permission
// for this process, or no write bit at all (root may write anything, and a
// mode of 0444 still says "keep this file"). Flushing such a profile writes
// nothing and fails; what was written stays in memory for the queries.
bool ProfileIsReadOnly(const Profile* profile);

// Writes pending changes (as ProfileFlush) and frees `profile`. True when
// nothing was pending or the changes reached the disk; false otherwise (the
// old file is then left as it was, also when it is read-only). A nullptr
// gives false.
bool ProfileClose(Profile* profile);

// Puts pending changes on the disk now. True on success or when nothing is
// pending; on failure (a read-only file included) the changes stay pending
// and the old file stays.
bool ProfileFlush(Profile* profile);

// How many lines of the file as it was read could not be read (see above):
// every line but readable sections and keys, blank lines (nothing but spaces
// and tabs) and the lines that writes added. 0 for a nullptr.
size_t ProfileUnreadableLines(const Profile* profile);

// The text under `app` / `key` into `buffer` of `size` bytes, NUL-terminated;
// a longer text is cut to size - 1 bytes (back to the start of a UTF-8
// character when the cut would split one). A byte block gives its bytes up to
// the first NUL. True when the key is present (an empty text is present);
// false when it is missing, unreadable, or `size` is 0 (buffer then "").
bool ProfileQueryString(const Profile* profile, const char* app, const char* key, char* buffer,
                        size_t size);

// The bytes under `app` / `key` into `buffer`; `*length` is the buffer's size
// on entry and the number of bytes stored on return. A text value gives its
// bytes (without a NUL). True when the key is present and its bytes fit;
// false when it is missing or unreadable (`*length` then 0) or larger than the
// buffer (`*length` then the size needed, nothing copied).
bool ProfileQueryData(const Profile* profile, const char* app, const char* key, void* buffer,
                      size_t* length);

// Stores a text / byte block under `app` / `key`, replacing the key's value
// (its line keeps its place) or adding it. False, and nothing changed, when
// `app` or `key` cannot stand in the file: empty, containing a line break or a
// NUL, a key containing "=" or starting with "[", an app containing "]".
bool ProfileWriteString(Profile* profile, const char* app, const char* key, const char* text);
bool ProfileWriteData(Profile* profile, const char* app, const char* key, const void* data,
                      size_t length);

#endif  // VRN_PLATFORM_PROFILE_H
