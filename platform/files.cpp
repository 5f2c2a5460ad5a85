#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mutex.h"

namespace {

constexpr size_t READ_CHUNK = 16384;

// Bytes read ahead for one reading handle.
struct ReadBuffer {
  std::unique_ptr<char[]> data{new char[READ_CHUNK]};
  size_t start = 0;
  size_t end = 0;
  bool inUnendedLine = false;  // the last read stopped inside a line past the limit
};

// Keyed by descriptor. A descriptor number comes back after a close, so every
// open and every close drops the entry of its number. Map nodes never move, so
// a reader keeps its pointer after the lock is released.
Mutex buffersMutex;
std::unordered_map<int, std::unique_ptr<ReadBuffer>> buffers GUARDED_BY(buffersMutex);

std::atomic<bool> writeThrough{false};

thread_local int lastError = 0;

// The one place where an errno becomes a result.
int Failed(int error) {
  lastError = error;
  return error == EBADF || error == EINVAL ? FILE_INVALID : FILE_IO_ERROR;
}

// After `written` bytes of a line went out and the rest could not: takes them
// back, so that no later line is glued to the torn one.
void TakeBackTornLine(int fd, size_t written) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  const off_t start = end - static_cast<off_t>(written);
  if (end >= 0 && start >= 0 && ftruncate(fd, start) == 0) {
    // A file opened without O_APPEND would go on writing at the old end.
    lseek(fd, start, SEEK_SET);
    return;
  }
  ssize_t ignored = write(fd, "\n", 1);
  (void)ignored;
}

void DropBuffer(int fd) {
  MutexLock lock(&buffersMutex);
  buffers.erase(fd);
}

ReadBuffer* BufferFor(int fd) {
  MutexLock lock(&buffersMutex);
  auto& slot = buffers[fd];
  if (!slot) slot.reset(new ReadBuffer);
  return slot.get();
}

bool KeepOpen(int fd) {
  if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return true;
  int null = open("/dev/null", O_RDWR | O_NOCTTY);
  if (null < 0) return false;
  if (null != fd) {
    bool ok = dup2(null, fd) == fd;
    close(null);
    return ok;
  }
  return true;
}

// The one place where an open becomes a handle: never 0, no stale buffer.
FileHandle OpenHandle(const char* name, int flags) {
  if (name == nullptr || name[0] == '\0') return 0;
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  if (fd == 0) {
    // Descriptor 0 was closed behind our back: move the file up and put
    // /dev/null back in its place.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    KeepOpen(0);
    if (moved < 0) return 0;
    fd = moved;
  }
  DropBuffer(fd);
  return fd;
}

bool Fits(size_t length, size_t size) { return length < size; }

// "." and ".." resolved by the text; the result starts with "/".
std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Index where the file part of `path` starts.
size_t FilePartStart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// The dot that starts the extension of a file part, or null.
const char* ExtensionDot(const char* file) {
  const char* dot = strrchr(file, '.');
  return dot == nullptr || dot == file ? nullptr : dot;
}

void CopyCut(char* out, size_t size, const char* from, size_t length) {
  if (out == nullptr || size == 0) return;
  if (length > size - 1) length = size - 1;
  memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

int FilesDllInit(void) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!KeepOpen(fd)) return 0;
  }
  return 1;
}

// Read buffers belong to open handles and go with FileClose: dropping them
// here would lose read-ahead lines of a handle still in use.
void FilesDllRelease(void) {}

void FileSetWriteThru(int flag) { writeThrough.store(flag != 0); }

FileHandle FileRewrite(const char* name) { return OpenHandle(name, O_WRONLY | O_CREAT | O_TRUNC); }

FileHandle FileAppend(const char* name) { return OpenHandle(name, O_WRONLY | O_CREAT | O_APPEND); }

FileHandle FileReset(const char* name) {
  FileHandle h = OpenHandle(name, O_RDONLY);
  if (h == 0) return 0;
  struct stat st;
  if (fstat(h, &st) != 0 || S_ISDIR(st.st_mode)) {
    FileClose(h);
    return 0;
  }
  return h;
}

int FileReadLn(FileHandle h, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return Failed(EINVAL);
  buffer[0] = '\0';
  if (h <= 0) return Failed(EBADF);
  ReadBuffer* rb = BufferFor(h);
  bool skipOnly = rb->inUnendedLine;  // the rest of an unended line is not delivered
  size_t stored = 0;       // bytes placed in `buffer`
  size_t seen = 0;         // bytes of this line looked at
  bool any = false;        // a line has started
  bool lastWasCr = false;  // the line's last byte so far is "\r"
  for (;;) {
    if (rb->start == rb->end) {
      // Read again even after an end once seen: a file may grow.
      ssize_t n = read(h, rb->data.get(), READ_CHUNK);
      if (n < 0) {
        if (errno == EINTR) continue;
        buffer[stored] = '\0';
        return Failed(errno);
      }
      rb->start = 0;
      rb->end = static_cast<size_t>(n);
      if (n == 0) break;
    }
    const char* from = rb->data.get() + rb->start;
    size_t avail = rb->end - rb->start;
    const char* newline = static_cast<const char*>(memchr(from, '\n', avail));
    size_t take = newline ? static_cast<size_t>(newline - from) : avail;
    seen += take;
    rb->start += take;
    if (newline) rb->start += 1;
    if (skipOnly) {
      // Still inside the unended line: once it ends, read the next one.
      if (newline) {
        skipOnly = false;
        rb->inUnendedLine = false;
        seen = 0;
      } else if (seen > FILE_LINE_LIMIT) {
        return FILE_LINE_UNENDED;
      }
      continue;
    }
    any = true;
    if (take > 0) {
      size_t room = size - 1 - stored;
      size_t copy = take < room ? take : room;
      memcpy(buffer + stored, from, copy);
      stored += copy;
      // Only a "\r" that was stored can be stripped; one beyond the cut is
      // dropped with the rest of the line anyway.
      lastWasCr = copy == take && from[take - 1] == '\r';
    }
    if (seen > FILE_LINE_LIMIT) {
      // Not a text line. Without its end in sight, the next call skips on.
      rb->inUnendedLine = newline == nullptr;
      buffer[stored] = '\0';
      return FILE_LINE_UNENDED;
    }
    if (newline) break;
  }
  if (skipOnly) rb->inUnendedLine = false;  // the file ended inside it
  if (!any) return FILE_EOF;
  if (lastWasCr) --stored;
  buffer[stored] = '\0';
  return FILE_OK;
}

namespace {

// Writes whole lines, the torn one of a failed write taken back; see
// FileWriteLines. `data` ends with "\n".
int WriteWholeLines(int fd, const char* data, size_t length, size_t* lost) {
  size_t pos = 0;
  int result = FILE_OK;
  while (pos < length) {
    ssize_t n = write(fd, data + pos, length - pos);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      pos += static_cast<size_t>(n);
      continue;
    }
    // Short only when the disk fills up (or the file reaches its size limit):
    // the line being written is lost, the next one is tried.
    const int error = n < 0 ? errno : ENOSPC;
    if (result == FILE_OK) result = Failed(error);
    const void* lineEnd = memrchr(data, '\n', pos);
    const size_t lineStart = lineEnd ? static_cast<size_t>(static_cast<const char*>(lineEnd) - data) + 1 : 0;
    if (pos > lineStart) TakeBackTornLine(fd, pos - lineStart);
    const void* next = memchr(data + pos, '\n', length - pos);
    pos = next ? static_cast<size_t>(static_cast<const char*>(next) - data) + 1 : length;
    ++*lost;
    if (result == FILE_INVALID) {
      // Not a writable handle: no other line can go either.
      for (; pos < length; ++pos) *lost += data[pos] == '\n';
    }
  }
  return result;
}

}  // namespace

int FileWriteLines(FileHandle h, const char* data, size_t length, size_t* lost) {
  size_t none = 0;
  if (lost == nullptr) lost = &none;
  *lost = 0;
  if (length == 0) return FILE_OK;
  if (h <= 0 || data == nullptr) {
    for (size_t i = 0; data != nullptr && i < length; ++i) *lost += data[i] == '\n';
    return Failed(h <= 0 ? EBADF : EINVAL);
  }
  int result = WriteWholeLines(h, data, length, lost);
  if (result == FILE_OK && writeThrough.load() && fdatasync(h) != 0 && errno != EINVAL) {
    result = Failed(errno);
  }
  return result;
}

int FileWriteLn(FileHandle h, const char* text) {
  if (h <= 0) return Failed(EBADF);
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  char small[512];
  std::unique_ptr<char[]> large;
  char* line = small;
  if (length + 1 > sizeof small) {
    large.reset(new char[length + 1]);
    line = large.get();
  }
  memcpy(line, text, length);
  line[length] = '\n';
  size_t lost = 0;
  return FileWriteLines(h, line, length + 1, &lost);
}

int FileSync(FileHandle h) {
  if (h <= 0) return Failed(EBADF);
  // Pipes and terminals cannot be synced and need not be.
  if (fdatasync(h) != 0 && errno != EINVAL) return Failed(errno);
  return FILE_OK;
}

int FileClose(FileHandle h) {
  if (h <= 0) return Failed(EBADF);
  DropBuffer(h);
  // No retry on EINTR: Linux has released the descriptor already.
  if (close(h) != 0 && errno != EINTR) return Failed(errno);
  return FILE_OK;
}

int FileLastError(void) { return lastError; }

const char* FileJustFileName(const char* path) {
  if (path == nullptr) return "";
  return path + FilePartStart(path);
}

int FileGetFullPath(const char* name, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (name == nullptr || name[0] == '\0') return 0;
  std::string path;
  if (name[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return 0;
      cwd.resize(cwd.size() * 2);
    }
    path = cwd.data();
    path += '/';
  }
  path += name;
  std::string full = Normalise(path);
  if (!Fits(full.size(), size)) return 0;
  memcpy(buffer, full.c_str(), full.size() + 1);
  return 1;
}

void FileForceDefaultExtension(char* name, size_t size, const char* ext) {
  if (name == nullptr || ext == nullptr) return;
  if (ext[0] == '.') ++ext;
  const char* file = name + FilePartStart(name);
  if (ExtensionDot(file) != nullptr || ext[0] == '\0') return;
  size_t length = strlen(name);
  size_t extLength = strlen(ext);
  if (!Fits(length + 1 + extLength, size)) return;
  name[length] = '.';
  memcpy(name + length + 1, ext, extLength + 1);
}

int FileUniqueName(char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0') return 0;
  std::string name = pattern;
  std::vector<size_t> marks;
  for (size_t i = FilePartStart(pattern); i < name.size(); ++i) {
    if (name[i] == '?') {
      marks.push_back(i);
      name[i] = '0';
    }
  }
  for (;;) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
      if (errno != ENOENT) return 0;
      memcpy(pattern, name.c_str(), name.size());
      return 1;
    }
    // Count up like an odometer, last mark fastest.
    size_t k = marks.size();
    while (k > 0 && name[marks[k - 1]] == '9') {
      name[marks[k - 1]] = '0';
      --k;
    }
    if (k == 0) return 0;
    ++name[marks[k - 1]];
  }
}

int FileUniqueName(char* pattern, size_t size) {
  if (pattern == nullptr) return 0;
  std::vector<char> full(size > 0 ? size : 1);
  if (FileGetFullPath(pattern, full.data(), full.size()) == 0) return 0;
  if (FileUniqueName(full.data()) == 0) return 0;
  memcpy(pattern, full.data(), strlen(full.data()) + 1);
  return 1;
}

void FileParsePath(const char* path, char* drive, char* dir, char* name, char* ext, size_t size) {
  if (path == nullptr) path = "";
  CopyCut(drive, size, "", 0);
  size_t fileStart = FilePartStart(path);
  if (fileStart == 0) {
    CopyCut(dir, size, "./", 2);
  } else {
    CopyCut(dir, size, path, fileStart);
  }
  const char* file = path + fileStart;
  const char* dot = ExtensionDot(file);
  size_t nameLength = dot ? static_cast<size_t>(dot - file) : strlen(file);
  CopyCut(name, size, file, nameLength);
  if (dot) {
    CopyCut(ext, size, dot, strlen(dot));
  } else {
    CopyCut(ext, size, "", 0);
  }
}
