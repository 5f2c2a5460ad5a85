// Small file helpers that many tests share.
#ifndef VRN_TEST_FILES_H
#define VRN_TEST_FILES_H

#include <string>
#include <vector>

// The whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);
// Creates or empties `path` and writes `text` into it.
void WriteFile(const std::string& path, const std::string& text);

#endif  // VRN_TEST_FILES_H
