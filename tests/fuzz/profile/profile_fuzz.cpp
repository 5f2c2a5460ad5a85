// libFuzzer target: a profile file as it may lie on the disk, queried, changed
// by one write and read back. The input is
//   mode  appLength  keyLength  valueLength  app  key  value  file...
// (one byte each for the first four; mode bit 0: write a byte block instead
// of a text, bit 1: no write). What a write must keep is in profile.h: every
// line it did not change, in order; the value reads back the same after the
// file is written and opened again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "profile.h"

namespace {

std::string path;

// The lines as the profile splits them: at each "\n", none after a last one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ReadAll() {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  Check(f != nullptr, "the file is there");
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

// The value under app/key, as bytes; false when missing. Checks on the way
// that the text query agrees with the bytes at every buffer size.
bool Query(const Profile* p, const std::string& app, const std::string& key, std::string* value) {
  size_t length = 0;
  const bool present = ProfileQueryData(p, app.c_str(), key.c_str(), nullptr, &length);
  std::vector<char> bytes(length + 1);
  size_t room = bytes.size();
  const bool got = ProfileQueryData(p, app.c_str(), key.c_str(), bytes.data(), &room);
  Check(got == (present || length > 0), "the size query tells what the data query gets");
  if (!got) {
    Check(room == 0, "nothing stored for a missing key");
    return false;
  }
  value->assign(bytes.data(), room);
  const std::string text = value->substr(0, value->find('\0'));
  for (size_t size : {size_t(1), size_t(2), size_t(5), size_t(64), text.size() + 1}) {
    std::vector<char> buffer(size, 'Z');
    Check(ProfileQueryString(p, app.c_str(), key.c_str(), buffer.data(), size), "text query finds it");
    CheckTextCut(text, buffer.data(), strnlen(buffer.data(), size), size);
  }
  return true;
}

bool CanStand(const std::string& app, const std::string& key) {
  return !app.empty() && !key.empty() && app.find_first_of("]\n\r") == std::string::npos &&
         key.find_first_of("=\n\r") == std::string::npos && key[0] != '[';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A scratch folder below the working directory (the build's when run as a
  // test).
  char dir[4096];
  if (!getcwd(dir, sizeof dir - 32)) abort();
  path = std::string(dir) + "/profile_scratch";
  mkdir(path.c_str(), 0700);
  path += "/VRNSERV.INI";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t mode = 2;
  std::string app, key, value;
  if (size >= 4 && size_t(4) + data[1] + data[2] + data[3] <= size) {
    const size_t appLength = data[1], keyLength = data[2], valueLength = data[3];
    mode = data[0];
    const char* p = reinterpret_cast<const char*>(data) + 4;
    app.assign(p, appLength);
    key.assign(p + appLength, keyLength);
    value.assign(p + appLength + keyLength, valueLength);
    const size_t header = 4 + appLength + keyLength + valueLength;
    data += header;
    size -= header;
  }
  // Names and texts go in as C strings.
  app = app.substr(0, app.find('\0'));
  key = key.substr(0, key.find('\0'));
  const bool asData = mode & 1;
  const bool write = !(mode & 2);
  if (!asData) value = value.substr(0, value.find('\0'));

  const std::string file(reinterpret_cast<const char*>(data), size);
  FILE* f = fopen(path.c_str(), "wb");
  Check(f != nullptr && fwrite(file.data(), 1, file.size(), f) == file.size() && fclose(f) == 0,
        "the file is written");

  Profile* p = ProfileOpen(path.c_str());
  Check(p != nullptr, "any regular file opens");
  std::string before;
  const bool wasThere = Query(p, app, key, &before);
  if (!write) {
    Check(ProfileClose(p), "closing without a change");
    Check(ReadAll() == file, "nothing written without a change");
    return 0;
  }
  const bool stored = asData ? ProfileWriteData(p, app.c_str(), key.c_str(), value.data(), value.size())
                             : ProfileWriteString(p, app.c_str(), key.c_str(), value.c_str());
  Check(stored == CanStand(app, key), "a write is refused exactly for names that cannot stand");
  std::string now;
  if (stored) {
    Check(Query(p, app, key, &now) && now == value, "the value reads back at once");
  } else {
    Check(Query(p, app, key, &now) == wasThere && (!wasThere || now == before), "a refused write changes nothing");
  }
  Check(ProfileClose(p), "the file is replaced");
  if (!stored) return 0;

  p = ProfileOpen(path.c_str());
  Check(p != nullptr, "the written file opens");
  Check(Query(p, app, key, &now) && now == value, "the value reads back from the file");
  ProfileClose(p);

  // Every other line stays, in its place: the key's line is replaced, or one
  // line is inserted, or a section and its key line are appended.
  const std::vector<std::string> old = Lines(file), lines = Lines(ReadAll());
  Check(lines.size() >= old.size() && lines.size() <= old.size() + 2, "at most two lines added");
  size_t same = 0;
  while (same < old.size() && old[same] == lines[same]) ++same;
  if (lines.size() == old.size() + 2) {
    Check(same == old.size() && lines[old.size()] == "[" + app + "]", "a new section at the end");
  } else {
    const size_t added = lines.size() - old.size();
    for (size_t i = same + (added ? 0 : 1); i < old.size(); ++i) {
      Check(old[i] == lines[i + added], "the lines after the change are kept");
    }
  }
  return 0;
}
