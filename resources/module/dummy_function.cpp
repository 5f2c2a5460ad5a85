// The one function a resource module exports. Nothing calls it; it exists so
// that the module is an ordinary shared library with an entry to name.
namespace {
volatile int privateWord = 1;
}

extern "C" __attribute__((visibility("default"))) void DummyFunction(void) { privateWord = 0; }
