// osa_compile_fuzz.cpp: arbitrary bytes as script source, compiled, run with a small step
// budget, displayed, and stored and loaded again.
//
// Besides memory safety, checks that a script that compiles stores and loads back to the same
// source, and that a failure is one of the documented codes.
#include <OpenScripting/OSA.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "osa_compile_fuzz: %s\n", what);
  std::abort();
}

std::string bytesOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("PS_OSA_STEP_LIMIT", "20000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) broken("no component");
  AEDesc src;
  AECreateDesc(typeUTF8Text, data, Size(size), &src);
  OSAID script = kOSANullScript;
  OSAError err = OSACompile(k, &src, kOSAModeNull, &script);
  AEDisposeDesc(&src);
  if (err != noErr && err != errOSAScriptError) broken("an unexpected compile failure");
  if (err == noErr) {
    OSAID result = kOSANullScript;
    err = OSAExecute(k, script, kOSANullScript, kOSAModeNull, &result);
    if (err != noErr && err != errOSAScriptError) broken("an unexpected run failure");
    AEDesc text;
    if (result != kOSANullScript) {
      if (OSADisplay(k, result, typeUTF8Text, kOSAModeDisplayForHumans, &text) != noErr) broken("display failed");
      AEDisposeDesc(&text);
    } else if (err == errOSAScriptError) {
      if (OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, &text) != noErr) broken("no error message");
      AEDisposeDesc(&text);
    }
    AEDesc stored;
    if (OSAStore(k, script, typeOSAGenericStorage, kOSAModeNull, &stored) != noErr) broken("store failed");
    OSAID loaded = kOSANullScript;
    if (OSALoad(k, &stored, kOSAModeNull, &loaded) != noErr) broken("a stored script does not load");
    AEDisposeDesc(&stored);
    AEDesc before, after;
    OSAGetSource(k, script, typeUTF8Text, &before);
    OSAGetSource(k, loaded, typeUTF8Text, &after);
    if (bytesOf(before) != bytesOf(after)) broken("a loaded script has other source");
    AEDisposeDesc(&before);
    AEDisposeDesc(&after);
  }
  CloseComponent(k);
  return 0;
}
