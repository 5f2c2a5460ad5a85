#include "profile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "utf8_cut.h"

namespace {

// A file of exactly this size is still accepted, as both size checks compare with ">".
constexpr off_t MAX_PROFILE_SIZE = 64 * 1024 * 1024;
constexpr mode_t NEW_PROFILE_MODE = 0644;

// LINE_OTHER lines are never looked up; they stay in the list only to be written back.
enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

// One line of the file. `raw` is written back unchanged unless the line is a
// key whose value was replaced.
struct Line {
  std::string raw;
  LineKind kind = LINE_OTHER;
  bool readable = false;  // sections: "[NAME]" exactly; keys: value decoded
  std::string name;       // section or key name
  std::string value;      // decoded bytes of a key
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes a value after "="; false when it cannot be read.
bool DecodeValue(const std::string& text, std::string* out) {
  out->clear();
  if (!text.empty() && text[0] == '#') {
    // An odd count of digits is refused first, which also keeps text[i + 1] below inside the
    // string. "#" alone has zero digits and decodes to an empty block.
    if ((text.size() - 1) % 2 != 0) return false;
    for (size_t i = 1; i < text.size(); i += 2) {
      int hi = HexDigit(text[i]);
      int lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out->push_back('\\'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '#': out->push_back('#'); break;
      case 'x': {
        // Both digits must exist: in "\x4" the x is at 1 and 1 + 2 reaches the size 3, so it
        // fails, while "\x41" has size 4 and gives "A".
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '\0') return false;  // a text cannot hold a NUL
        out->push_back(byte);
        // Leaves i on the second digit; the loop's own ++i then moves past it.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

void AppendHexByte(std::string* out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out->push_back(digits[byte >> 4]);
  out->push_back(digits[byte & 0x0F]);
}

std::string EncodeText(const std::string& text) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '#' && i == 0) {
      out += "\\#";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      AppendHexByte(&out, c);
    } else {
      size_t len = Utf8ValidLength(s + i, n - i);
      if (len == 0) {
        out += "\\x";
        AppendHexByte(&out, c);
      } else {
        out.append(text, i, len);
        i += len;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::string EncodeData(const void* data, size_t length) {
  std::string out = "#";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) AppendHexByte(&out, bytes[i]);
  return out;
}

Line ParseLine(std::string raw, bool inReadableSection) {
  Line line;
  line.raw = std::move(raw);
  std::string text = line.raw;
  // The CR of a CRLF line is dropped for parsing only; raw keeps it, so an untouched line is
  // written back with it.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.find('\0') != std::string::npos) return line;
  if (!text.empty() && text[0] == '[') {
    line.kind = LINE_SECTION;
    if (text.size() >= 2 && text.back() == ']') {
      line.readable = true;
      line.name = text.substr(1, text.size() - 2);
    }
    return line;
  }
  size_t eq = text.find('=');
  // A key needs at least one character before the "=". Under an unreadable section the line stays
  // LINE_OTHER, so Find cannot return it for some other application.
  if (!inReadableSection || eq == std::string::npos || eq == 0) return line;
  line.kind = LINE_KEY;
  line.name = text.substr(0, eq);
  // The first "=" ends the name, so "A=b=c" is key "A" with value "b=c". After a failed decode the
  // value may be half filled, and readable = false keeps Find away from it.
  line.readable = DecodeValue(text.substr(eq + 1), &line.value);
  return line;
}

bool ValidName(const char* name, const char* forbidden) {
  if (name == nullptr || name[0] == '\0') return false;
  return strpbrk(name, forbidden) == nullptr;
}

bool ValidApp(const char* app) { return ValidName(app, "]\n\r"); }
// ValidName comes first because it rejects null before key[0] is read. A leading "[" would make
// the line parse as a section.
bool ValidKey(const char* key) { return ValidName(key, "=\n\r") && key[0] != '['; }

// write may take fewer bytes than asked, so the loop goes on from the count already done.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file at `path` by `data`: temporary file beside it, synced,
// renamed over it, then the folder synced so that the rename itself lasts.
bool ReplaceFile(const std::string& path, const std::string& data, mode_t mode) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file shares the target's folder because rename cannot cross file systems. For
  // "/a/b.ini" dir is "/a/" and the pattern "/a/.b.ini.XXXXXX".
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly, which the
  // umask does not affect. The data must be synced before the rename, or a crash could leave the
  // new name on incomplete contents.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  // close can still report a write error, and then the old file must not be replaced.
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    unlink(name.data());
    return false;
  }
  // By now the new file is in place, so a folder that cannot be opened or synced does not turn the
  // result into a failure.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool ReadWholeFile(int fd, std::string* out) {
  char chunk[16384];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(chunk, static_cast<size_t>(n));
    // Checked again while reading because the file may have grown since its size was taken. The
    // caller tells this false from a read error by the size of *out.
    if (out->size() > static_cast<size_t>(MAX_PROFILE_SIZE)) return false;
  }
}

}  // namespace

// The lines stand in file order. For a key line raw is what gets saved and value what queries
// return, so the two must change together, as Set does.
struct Profile {
  std::string path;  // the file that is replaced (a symbolic link's target)
  mode_t mode = NEW_PROFILE_MODE;
  bool readOnly = false;
  std::vector<Line> lines;
  bool dirty = false;

  // Index of the readable key line, or -1.
  long Find(const char* app, const char* key) const {
    bool inApp = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      if (line.kind == LINE_SECTION) {
        // Each section line switches the match on or off, so an application split over several
        // sections of the same name is searched in all of them, and the first readable key wins.
        inApp = line.readable && line.name == app;
      } else if (inApp && line.kind == LINE_KEY && line.readable && line.name == key) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

  // Callers check app and key beforehand, and pass the same value twice: encoded for the file,
  // value for the queries. An unreadable line with this key is not found, so it stays and a new
  // line is added.
  void Set(const char* app, const char* key, const std::string& encoded, std::string value) {
    Line line;
    line.raw = std::string(key) + "=" + encoded;
    line.kind = LINE_KEY;
    line.readable = true;
    line.name = key;
    line.value = std::move(value);
    dirty = true;
    long found = Find(app, key);
    if (found >= 0) {
      lines[static_cast<size_t>(found)] = std::move(line);
      return;
    }
    // After the last key of the first section named `app`.
    long insertAt = -1;
    bool inApp = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == LINE_SECTION) {
        if (inApp) break;
        inApp = lines[i].readable && lines[i].name == app;
        // A section without keys takes the new line directly below its heading. With "[A]", "x=1",
        // "", "[B]" the position goes from 1 to 2, so the key lands before the blank line.
        if (inApp) insertAt = static_cast<long>(i) + 1;
      } else if (inApp && lines[i].kind == LINE_KEY) {
        insertAt = static_cast<long>(i) + 1;
      }
    }
    if (insertAt < 0) {
      Line section;
      section.raw = std::string("[") + app + "]";
      section.kind = LINE_SECTION;
      section.readable = true;
      section.name = app;
      lines.push_back(std::move(section));
      lines.push_back(std::move(line));
    } else {
      lines.insert(lines.begin() + insertAt, std::move(line));
    }
  }

  std::string Text() const {
    std::string out;
    for (const Line& line : lines) {
      out += line.raw;
      // The last line gets a line feed too, even if the file had none there.
      out += '\n';
    }
    return out;
  }
};

namespace {

Profile* OpenFailed(Profile* profile, int why, int system, int* error, int* systemError) {
  delete profile;
  if (error != nullptr) *error = why;
  if (systemError != nullptr) *systemError = system;
  return nullptr;
}

// AT_EACCESS asks for the effective user and group, the ones file access is decided by; without it
// the real ids would be used.
bool MayNotReplace(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

Profile* ProfileOpen(const char* path, int* error, int* systemError) {
  if (error != nullptr) *error = PROFILE_OPENED;
  if (systemError != nullptr) *systemError = 0;
  if (path == nullptr || path[0] == '\0') {
    return OpenFailed(nullptr, PROFILE_NOT_CREATED, ENOENT, error, systemError);
  }
  auto* profile = new Profile;
  profile->path = path;
  struct stat st;
  // The link is resolved because renaming over it would replace the link itself by a regular file
  // and leave its target unchanged.
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* target = realpath(path, nullptr);
    if (target != nullptr) {
      profile->path = target;
      free(target);
    }
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file check below
  // then turns it away. O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = open(profile->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      // The new profile has no lines and is not dirty, so closing it unchanged writes nothing
      // more.
      if (ReplaceFile(profile->path, std::string(), NEW_PROFILE_MODE)) return profile;
      return OpenFailed(profile, PROFILE_NOT_CREATED, errno, error, systemError);
    }
    return OpenFailed(profile, err == EISDIR ? PROFILE_NOT_A_FILE : PROFILE_UNREADABLE, err, error,
                      systemError);
  }
  std::string data;
  int why = PROFILE_OPENED;
  int system = 0;
  if (fstat(fd, &st) != 0) {
    why = PROFILE_UNREADABLE;
    system = errno;
  } else if (!S_ISREG(st.st_mode)) {
    why = PROFILE_NOT_A_FILE;
  } else if (st.st_size > MAX_PROFILE_SIZE) {
    why = PROFILE_TOO_LARGE;
  } else if (!ReadWholeFile(fd, &data)) {
    why = data.size() > static_cast<size_t>(MAX_PROFILE_SIZE) ? PROFILE_TOO_LARGE
                                                               : PROFILE_UNREADABLE;
    // errno is taken here, before close can overwrite it.
    system = why == PROFILE_UNREADABLE ? errno : 0;
  }
  close(fd);
  if (why != PROFILE_OPENED) return OpenFailed(profile, why, system, error, systemError);
  profile->readOnly = MayNotReplace(profile->path, st);
  // Drops the file type bits and keeps the permissions, which ReplaceFile gives to the new file.
  profile->mode = st.st_mode & 07777;
  bool inReadableSection = false;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    Line line = ParseLine(data.substr(start, end - start), inReadableSection);
    if (line.kind == LINE_SECTION) inReadableSection = line.readable;
    profile->lines.push_back(std::move(line));
    // Steps over the line feed. "a\nb" gives two lines, "a\n" only one, since start then equals
    // the size, and an empty file none.
    start = end + 1;
  }
  return profile;
}

bool ProfileFlush(Profile* profile) {
  if (profile == nullptr) return false;
  // Tested before readOnly, so a read-only profile without changes still flushes with true.
  if (!profile->dirty) return true;
  if (profile->readOnly) return false;
  if (!ReplaceFile(profile->path, profile->Text(), profile->mode)) return false;
  profile->dirty = false;
  return true;
}

size_t ProfileUnreadableLines(const Profile* profile) {
  if (profile == nullptr) return 0;
  size_t count = 0;
  for (const Line& line : profile->lines) {
    if (line.readable && line.kind != LINE_OTHER) continue;
    if (line.raw.find_first_not_of(" \t\r") == std::string::npos) continue;
    ++count;
  }
  return count;
}

bool ProfileIsReadOnly(const Profile* profile) {
  return profile != nullptr && profile->readOnly;
}

const char* ProfileOpenErrorText(int error, int systemError, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return "";
  const char* reason = "can be read";
  switch (error) {
    case PROFILE_NOT_A_FILE: reason = "is a directory or not a regular file"; break;
    case PROFILE_TOO_LARGE: reason = "is larger than 64 MiB"; break;
    case PROFILE_UNREADABLE: reason = "cannot be read"; break;
    case PROFILE_NOT_CREATED: reason = "cannot be created"; break;
    default: break;
  }
  if (systemError != 0) {
    snprintf(buffer, size, "%s (%s)", reason, strerror(systemError));
  } else {
    snprintf(buffer, size, "%s", reason);
  }
  return buffer;
}

// The profile is freed even when the flush fails, so unsaved changes are lost then; a caller who
// wants to retry must call ProfileFlush first.
bool ProfileClose(Profile* profile) {
  if (profile == nullptr) return false;
  bool ok = ProfileFlush(profile);
  delete profile;
  return ok;
}

bool ProfileQueryString(const Profile* profile, const char* app, const char* key, char* buffer,
                        size_t size) {
  if (buffer == nullptr || size == 0) return false;
  // Emptied before the other checks, so each later false leaves an empty string.
  buffer[0] = '\0';
  if (profile == nullptr || app == nullptr || key == nullptr) return false;
  long found = profile->Find(app, key);
  if (found < 0) return false;
  const std::string& value = profile->lines[static_cast<size_t>(found)].value;
  // Never half a character.
  const size_t n = Utf8CutLength(value.data(), strnlen(value.data(), value.size()), size - 1);
  memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return true;
}

bool ProfileQueryData(const Profile* profile, const char* app, const char* key, void* buffer,
                      size_t* length) {
  if (length == nullptr) return false;
  // *length is both input and output, so the room is saved before it is zeroed for the failure
  // paths.
  size_t room = *length;
  *length = 0;
  if (profile == nullptr || app == nullptr || key == nullptr) return false;
  long found = profile->Find(app, key);
  if (found < 0) return false;
  const std::string& value = profile->lines[static_cast<size_t>(found)].value;
  if (value.size() > room) {
    *length = value.size();
    return false;
  }
  // With an empty value the buffer may be null, which memcpy must not be given.
  if (!value.empty()) memcpy(buffer, value.data(), value.size());
  *length = value.size();
  return true;
}

bool ProfileWriteString(Profile* profile, const char* app, const char* key, const char* text) {
  if (profile == nullptr || text == nullptr || !ValidApp(app) || !ValidKey(key)) return false;
  profile->Set(app, key, EncodeText(text), text);
  return true;
}

bool ProfileWriteData(Profile* profile, const char* app, const char* key, const void* data,
                      size_t length) {
  if (profile == nullptr || (data == nullptr && length > 0) || !ValidApp(app) || !ValidKey(key)) {
    return false;
  }
  std::string bytes;
  // A null data with length 0 is allowed and stores an empty block, written as "#".
  if (length > 0) bytes.assign(static_cast<const char*>(data), length);
  profile->Set(app, key, EncodeData(data, length), std::move(bytes));
  return true;
}
