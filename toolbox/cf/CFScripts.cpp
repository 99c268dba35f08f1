// CFScripts.cpp: compiling, loading and running scripts through the script component, with the
// outcome of a run turned into one text: the result, the error message or the error number.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <cstdlib>
#include <cstring>

namespace {

// The text of a value or error descriptor, read in the system encoding; NULL when none.
CFStringRef textFromDesc(AEDesc *desc) {
  // The descriptor is disposed even when the conversion fails, so the caller's descriptor is
  // consumed. Only typeChar descriptors give text.
  CFStringRef s = CFStringCreateWithAEDesc(desc, CFStringGetSystemEncoding());
  AEDisposeDesc(desc);
  return s;
}

// The result text of a run, or NULL for a success without a value.
CFStringRef resultText(ComponentInstance k, OSAError err, OSAID resultID) {
  // Three outcomes: a success gives the displayed value, or NULL when there is no value. A script
  // error gives its message. Any other error number n gives the text "Unknown error (n)".
  AEDesc text = kAEDescNull;
  if (err == noErr) {
    if (resultID == kOSANullScript) return nullptr;
    if (OSADisplay(k, resultID, typeChar, kOSAModeDisplayForHumans, &text) != noErr) {
      // A failed display may still have filled the descriptor, so it is disposed before NULL is
      // returned.
      AEDisposeDesc(&text);
      return nullptr;
    }
    return textFromDesc(&text);
  }
  if (err == errOSAScriptError) {
    if (OSAScriptError(k, kOSAErrorMessage, typeChar, &text) != noErr) {
      AEDisposeDesc(&text);
      return nullptr;
    }
    return textFromDesc(&text);
  }
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("Unknown error (%li)"), long(err));
}

// Passes ownership of the text to the caller, or releases it when there is no out pointer.
void handOver(CFStringRef text, CFStringRef *outText) {
  if (outText) *outText = text;
  else if (text) CFRelease(text);
}

}  // namespace

extern "C" {

// Reads the whole file, wraps it as generic storage and loads it into the component. An empty
// file, a read error or a load failure gives kOSANullScript. A loaded ID belongs to the component
// and is disposed with OSADispose.
OSAID OSALoadFileFromURL(ComponentInstance component, CFURLRef url) {
  if (!component || !url) return kOSANullScript;
  CFDataRef data = nullptr;
  SInt32 errorCode = 0;
  OSAID id = kOSANullScript;
  if (CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, &errorCode) &&
      errorCode == 0 && data && CFDataGetBytePtr(data) && CFDataGetLength(data) > 0) {
    AEDesc desc = kAEDescNull;
    // If the descriptor cannot be made, no load is tried and id stays kOSANullScript.
    if (AECreateDesc(typeOSAGenericStorage, CFDataGetBytePtr(data), CFDataGetLength(data), &desc) == noErr &&
        OSALoad(component, &desc, kOSAModeNull, &id) != noErr)
      id = kOSANullScript;
    AEDisposeDesc(&desc);
  }
  if (data) CFRelease(data);
  return id;
}

OSAID OSALoadFileFromRef(ComponentInstance component, const FSRef *ref) {
  if (!component || !ref) return kOSANullScript;
  // The URL exists only for the call below and is released right after.
  CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, ref);
  if (!url) return kOSANullScript;
  OSAID id = OSALoadFileFromURL(component, url);
  CFRelease(url);
  return id;
}

// Answers 1 whenever the source reached the compiler, even when compiling or running fails; that
// outcome is in the out text. It answers 0 for a NULL or empty source, for no component, or when
// no encoding can convert the source.
Boolean CFStringExecuteAppleScript(CFStringRef source, CFStringRef *outText) {
  if (outText) *outText = nullptr;
  if (!source) return 0;
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) return 0;
  Boolean ok = 0;
  CFStringRef text = nullptr;
  // The source goes to the compiler as typeChar text in the first encoding that can hold it.
  char *cstring = CFStringAllocConvertableCString(source);
  AEDesc sourceDesc = kAEDescNull;
  if (cstring && cstring[0] != 0 &&
      AECreateDesc(typeChar, cstring, Size(std::strlen(cstring)), &sourceDesc) == noErr) {
    OSAID script = kOSANullScript, resultID = kOSANullScript;
    OSAError err = OSACompile(k, &sourceDesc, kOSAModeNull, &script);
    // A compile failure skips the run, and its error number goes to resultText, so the compile
    // error message becomes the out text.
    if (err == noErr && script != kOSANullScript)
      err = OSAExecute(k, script, kOSANullScript, kOSAModeNull, &resultID);
    text = resultText(k, err, resultID);
    ok = 1;
    // The IDs are disposed only after resultText has read resultID.
    OSADispose(k, resultID);
    OSADispose(k, script);
  }
  free(cstring);
  AEDisposeDesc(&sourceDesc);
  CloseComponent(k);
  handOver(text, outText);
  return ok;
}

// With an event, that event's handler is run through OSAExecuteEvent; without one, the script's
// run handler is executed. The answer is 1 once the script loads, whatever the run's outcome.
Boolean CFURLExecuteHandler(CFURLRef url, const AppleEvent *event, CFStringRef *outText) {
  if (outText) *outText = nullptr;
  if (!url) return 0;
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) return 0;
  OSAID script = OSALoadFileFromURL(k, url);
  if (script == kOSANullScript) {
    CloseComponent(k);
    return 0;
  }
  OSAID resultID = kOSANullScript;
  OSAError err = event ? OSAExecuteEvent(k, event, script, kOSAModeNull, &resultID)
                       : OSAExecute(k, script, kOSANullScript, kOSAModeNull, &resultID);
  CFStringRef text = resultText(k, err, resultID);
  OSADispose(k, resultID);
  OSADispose(k, script);
  CloseComponent(k);  // frees whatever IDs the run left behind
  handOver(text, outText);
  return 1;
}

// Runs the script's run handler, with no event.
Boolean CFURLExecuteRun(CFURLRef url, CFStringRef *outText) { return CFURLExecuteHandler(url, nullptr, outText); }

Boolean FSExecuteHandler(const FSRef *ref, const AppleEvent *event, CFStringRef *outText) {
  if (!ref) return 0;  // the out text is left as it is
  // When the URL cannot be made, the out text is cleared before failing.
  CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, ref);
  if (!url) {
    if (outText) *outText = nullptr;
    return 0;
  }
  Boolean ok = CFURLExecuteHandler(url, event, outText);
  CFRelease(url);
  return ok;
}

// Runs the run handler of the script file at ref.
Boolean FSExecuteRun(const FSRef *ref, CFStringRef *outText) { return FSExecuteHandler(ref, nullptr, outText); }

}  // extern "C"
