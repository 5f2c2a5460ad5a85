// Settings for tests, built from the system's defaults (DefaultSettings), so
// that a test states only what it changes.
#ifndef VRN_TESTS_TEST_SETTINGS_H
#define VRN_TESTS_TEST_SETTINGS_H

#include <cstdio>
#include <functional>
#include <string>

#include "settings.h"

// The test's home directory: VRN_SERV with a trailing "/" (as vrn_add_test
// sets it), /tmp/ when unset; and a path in it.
std::string Home();
std::string HomeFile(const std::string& name);

// The defaults for Home(), with header and footer files that do not exist, so
// that no trace file gets either unless a test writes them. homeDirectory is
// Home().
ServerSettings TestSettings();

// Puts the settings in force, changed by `change`, into force.
void ChangeSettings(const std::function<void(ServerSettings&)>& change);

// Copies `value` into a text setting (cut to the field).
template <std::size_t N>
void SetText(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

#endif  // VRN_TESTS_TEST_SETTINGS_H
