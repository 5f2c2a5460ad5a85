/*
 * Keeps one language library and its English module for the whole process.
 */
#include "test_resources.h"

#include <cstdlib>

#include "language.h"
#include "resource_module.h"

namespace {

LanguageLibrary* testLanguages = nullptr;

void ReleaseTestResources() {
  // The current module is unset before its library is released, so that it never points into a
  // released one.
  SetCurrentResources(nullptr);
  LngDllRelease(testLanguages);
  testLanguages = nullptr;
}

}  // namespace

bool LoadTestResources() {
  // This initializer runs once, so a failed load is not tried again.
  static const ResourceModule* module = [] {
    testLanguages = LngDllInit("Vrn");
    std::atexit(ReleaseTestResources);
    return testLanguages ? LngLoadUsingChar(testLanguages, 'E', nullptr) : nullptr;
  }();
  SetCurrentResources(module);
  return module != nullptr;
}

std::string Text(unsigned id) { return ResString(CurrentResources(), id); }
