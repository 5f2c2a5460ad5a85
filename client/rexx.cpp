// External functions for REXX procedures: thin wrappers around the trace API.
// A procedure registers "VrnRxLoadFuncs" from the library "KVL_VRN" itself and
// calls it; that registers the others. Every function answers "0" when it has
// done its work and "1" otherwise, and returns 40 (the interpreter's "incorrect
// call to routine") for a call with the wrong arguments.
//
// The library does not link the interpreter: the registration calls are looked
// up at run time in the interpreter that has loaded us, so C programs never
// need it.
#include <dlfcn.h>
#include <string.h>

#define INCL_RXFUNC
#include <rexxsaa.h>

#include "rexx_args.h"
#include "send_request.h"
#include "tone.h"
#include "vrn.h"

namespace {

constexpr APIRET VALID_CALL = 0;
constexpr APIRET INVALID_CALL = 40;
const char LIBRARY_NAME[] = "KVL_VRN";

// The names in the order of registration; 0 is "VrnRxLoadFuncs" itself.
const char* const FUNCTION_NAMES[] = {
    "VrnRxLoadFuncs", "VrnRxTrace", "VrnRxOpenTrace", "VrnRxCloseTrace",
    "VrnRxInit",      "VrnRxStop",  "VrnRxDropFuncs",
};

using RegisterDllFn = APIRET (*)(PCSZ, PCSZ, PCSZ);
using DeregisterFn = APIRET (*)(PCSZ);

// `symbol` in the process (the interpreter's own symbols), else in an
// interpreter library that is loaded already. Null when neither has it.
void* FindInterpreterSymbol(const char* symbol) {
  void* found = dlsym(RTLD_DEFAULT, symbol);
  static const char* const LIBRARIES[] = {"libregina.so.3", "libregina.so"};
  for (const char* library : LIBRARIES) {
    if (found != nullptr) break;
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    found = dlsym(handle, symbol);
    dlclose(handle);  // RTLD_NOLOAD took a reference; the interpreter keeps its own
  }
  return found;
}

void SetResult(PRXSTRING result, char value) {
  if (result == nullptr) return;
  if (result->strptr == nullptr) {
    result->strlength = 0;
    return;
  }
  result->strptr[0] = value;
  result->strlength = 1;
}

}  // namespace

extern "C" {

VRN_API APIRET APIENTRY VRNRXLOADFUNCS(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  if (argc > 0) return INVALID_CALL;
  auto registerDll = reinterpret_cast<RegisterDllFn>(FindInterpreterSymbol("RexxRegisterFunctionDll"));
  if (registerDll != nullptr) {
    for (size_t i = 1; i < sizeof FUNCTION_NAMES / sizeof FUNCTION_NAMES[0]; ++i) {
      registerDll(FUNCTION_NAMES[i], LIBRARY_NAME, FUNCTION_NAMES[i]);
    }
  }
  SetResult(result, '0');
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXDROPFUNCS(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  if (argc > 0) return INVALID_CALL;
  auto deregister = reinterpret_cast<DeregisterFn>(FindInterpreterSymbol("RexxDeregisterFunction"));
  if (deregister != nullptr) {
    for (const char* name : FUNCTION_NAMES) deregister(name);
  }
  SetResult(result, '0');
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXTRACE(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  if (argc != 2 || argv == nullptr) return INVALID_CALL;
  long level = 0;
  char text[VRN_MAX_TEXT + 1];
  if (!ParseTraceLevel(argv[0].strptr, argv[0].strlength, &level) ||
      !CopyArgument(argv[1].strptr, argv[1].strlength, text, sizeof text)) {
    return INVALID_CALL;
  }
  if (level == 0) return VALID_CALL;
  VrnWriteString(text);
  SetResult(result, '0');
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXOPENTRACE(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  char fileName[VRN_MAX_TEXT + 1];
  if (argc != 1 || argv == nullptr ||
      !CopyArgument(argv[0].strptr, argv[0].strlength, fileName, sizeof fileName)) {
    return INVALID_CALL;
  }
  SendOpenTrace(fileName);
  SetResult(result, '0');
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXCLOSETRACE(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  VrnCloseTrace();
  SetResult(result, '0');
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXINIT(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  char name[VRN_MAX_TEXT + 1];
  if (argc < 1 || argv == nullptr ||
      !CopyArgument(argv[0].strptr, argv[0].strlength, name, sizeof name)) {
    return INVALID_CALL;
  }
  // An omitted or empty language means English.
  char language = 'E';
  if (argc > 1 && argv[1].strptr != nullptr && argv[1].strlength > 0) language = argv[1].strptr[0];
  if (VrnInitProcess(name, language)) {
    SetResult(result, '0');
  } else {
    Beep(440, 500);
  }
  return VALID_CALL;
}

VRN_API APIRET APIENTRY VRNRXSTOP(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  SetResult(result, '1');
  if (argc > 0) return INVALID_CALL;
  VrnStopProcess();
  SetResult(result, '0');
  return VALID_CALL;
}

}  // extern "C"
