// NSStringScripts.cpp: strings that hold script source or the path of a compiled script file:
// loading, compiling and running them through the script component, with the outcome of a run
// as one string (the result, the error message or the error number).
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSStringSystemAdditions.h>

#include <cstdio>
#include <cstring>

namespace {

// The result string of a run: the displayed result, "" for none, the script error's message,
// or "Unknown error (<code>)". Pooled.
NSString *resultString(ComponentInstance k, OSAError err, OSAID resultID) {
  // Starts as a null descriptor so that the single AEDisposeDesc at the end holds on every branch.
  AEDesc text = kAEDescNull;
  NSString *s = nil;
  if (err == noErr) {
    // A run that yields no value gives the empty string, not nil.
    if (resultID == kOSANullScript) return NSString::string();
    if (OSADisplay(k, resultID, typeChar, kOSAModeDisplayForHumans, &text) == noErr)
      s = FoundationsAdditions::stringWithAEDesc_(NSString::class_(), &text);
  } else if (err == errOSAScriptError) {
    if (OSAScriptError(k, kOSAErrorMessage, typeChar, &text) == noErr)
      s = FoundationsAdditions::stringWithAEDesc_(NSString::class_(), &text);
  } else {
    // Holds "Unknown error (", the digits of a long and the closing parenthesis.
    char buffer[48];
    // For example, an err of -1708 gives "Unknown error (-1708)".
    std::snprintf(buffer, sizeof buffer, "Unknown error (%li)", long(err));
    s = NSString::stringWithUTF8String_(buffer);
  }
  AEDisposeDesc(&text);
  return s;
}

}  // namespace

namespace FoundationsAdditions {

OSAID OSALoadFile_(const NSString *self, ComponentInstance component) {
  // Any failure gives kOSANullScript; a real ID belongs to the caller, who disposes of it in the
  // same component.
  if (!self || !component) return kOSANullScript;
  NSData *data = NSData::dataWithContentsOfFile_(self);
  if (!data) return kOSANullScript;
  AEDesc desc = kAEDescNull;
  // The file's bytes are taken as stored compiled-script data.
  if (AECreateDesc(typeOSAGenericStorage, data->bytes(), Size(data->length()), &desc) != noErr)
    return kOSANullScript;
  OSAID id = kOSANullScript;
  // A failed load leaves the ID null whatever OSALoad wrote.
  if (OSALoad(component, &desc, kOSAModeNull, &id) != noErr) id = kOSANullScript;
  AEDisposeDesc(&desc);
  return id;
}

NSString *executeAppleScript(const NSString *self) {
  if (!self) return nil;
  // A fresh component for each call, closed before returning.
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) return nil;
  NSString *result = nil;
  // Text with no form in the default C string encoding gives a null pointer, and the method
  // returns nil.
  const char *source = self->cStringUsingEncoding_(NSString::defaultCStringEncoding());
  AEDesc sourceDesc = kAEDescNull;
  // Empty source is not compiled and also gives nil.
  if (source && source[0] != 0 &&
      AECreateDesc(typeChar, source, Size(std::strlen(source)), &sourceDesc) == noErr) {
    OSAID script = kOSANullScript, resultID = kOSANullScript;
    OSAError err = OSACompile(k, &sourceDesc, kOSAModeNull, &script);
    // A compile error skips the run, and its code goes to resultString, so the compile error's
    // message is returned.
    if (err == noErr && script != kOSANullScript)
      err = OSAExecute(k, script, kOSANullScript, kOSAModeNull, &resultID);
    result = resultString(k, err, resultID);
    // Both IDs are disposed of only after resultString has read the result.
    OSADispose(k, resultID);
    OSADispose(k, script);
  }
  // Disposed on every path; it is still null when creation was skipped.
  AEDisposeDesc(&sourceDesc);
  CloseComponent(k);
  return result;
}

NSString *executeHandler_(const NSString *self, const AppleEvent *event) {
  if (!self) return nil;
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  if (!k) return nil;
  OSAID script = OSALoadFile_(self, k);
  NSString *result = nil;
  if (script != kOSANullScript) {
    OSAID resultID = kOSANullScript;
    // With an event, the script's handler for that event runs; without one, the script's run
    // handler runs.
    OSAError err = event ? OSAExecuteEvent(k, event, script, kOSAModeNull, &resultID)
                         : OSAExecute(k, script, kOSANullScript, kOSAModeNull, &resultID);
    result = resultString(k, err, resultID);
    OSADispose(k, resultID);
    OSADispose(k, script);
  }
  CloseComponent(k);
  return result;
}

// Runs the compiled script file's run handler.
NSString *executeRun(const NSString *self) { return executeHandler_(self, nullptr); }

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "OSALoadFile:", OSALoadFile_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "executeAppleScript", executeAppleScript);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "executeHandler:", executeHandler_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "executeRun", executeRun);
