// The English resource module for tests whose texts come from it.
#ifndef VRN_TESTS_TEST_RESOURCES_H
#define VRN_TESTS_TEST_RESOURCES_H

#include <string>

// Loads the English module once (through the language library, as the server
// does) and makes it the current one; it stays loaded until the process ends.
// False when it cannot be loaded.
bool LoadTestResources();

// String `id` of the current module.
std::string Text(unsigned id);

#endif  // VRN_TESTS_TEST_RESOURCES_H
