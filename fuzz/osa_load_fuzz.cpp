// osa_load_fuzz.cpp: arbitrary bytes as a stored script ('scpt'), loaded, run with a small step
// budget, and stored again.
//
// Besides memory safety, checks that a refusal is one of the documented codes and leaves no
// script ID, and that an accepted script stores back to exactly the bytes it was loaded from.
#include <OpenScripting/OSA.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "osa_load_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("PS_OSA_STEP_LIMIT", "20000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) broken("no component");
  AEDesc d;
  AECreateDesc(typeOSAGenericStorage, data, Size(size), &d);
  OSAID id = 77;
  OSAError err = OSALoad(k, &d, kOSAModeNull, &id);
  AEDisposeDesc(&d);
  if (err != noErr) {
    if (err != errOSABadStorageType && err != errOSACorruptData && err != errOSADataFormatTooNew &&
        err != errOSADataFormatObsolete)
      broken("an unexpected load failure");
    if (id != kOSANullScript) broken("a refused load left a script ID");
  } else {
    OSAID result = kOSANullScript;
    OSAError run = OSAExecute(k, id, kOSANullScript, kOSAModeNull, &result);
    if (run != noErr && run != errOSAScriptError) broken("an unexpected run failure");
    AEDesc stored;
    if (OSAStore(k, id, typeOSAGenericStorage, kOSAModeNull, &stored) != noErr) broken("store failed");
    // A script (kind 1) stores back byte for byte; a value is stored in its source form.
    if (size > 7 && data[7] == 1) {
      std::string back(size_t(AEGetDescDataSize(&stored)), '\0');
      AEGetDescData(&stored, back.data(), Size(back.size()));
      if (back != std::string(reinterpret_cast<const char *>(data), size)) broken("a script stores back differently");
    }
    AEDisposeDesc(&stored);
  }
  CloseComponent(k);
  return 0;
}
