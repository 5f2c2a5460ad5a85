// Turning a parsed resource script into the module's data block and the C++
// source that holds it.
#ifndef VRN_RESOURCES_BLOCK_WRITER_H
#define VRN_RESOURCES_BLOCK_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "script_parser.h"

std::vector<uint8_t> BuildResourceBlock(const ResourceScript& script);

// A C++ source defining `const unsigned char SYMBOL[]` with the block, with C
// linkage; exported from its library unless `hidden`.
std::string ResourceBlockSource(const std::vector<uint8_t>& block, const std::string& symbol,
                                bool hidden, const std::string& scriptName);

#endif
