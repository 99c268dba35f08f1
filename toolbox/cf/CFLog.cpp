// CFLog.cpp: the diagnostic log (console or "CFLog.txt" on the Desktop), the debug switch,
// and setting up the application framework for hosts that are not built on it.
#include "Undesirable.hpp"

#include <AppKit/AppKit.h>
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreServices/Debugging.h>
#include <CoreServices/Gestalt.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstring>

using ps::CFRef;

extern "C" {
Boolean gFoundationDebug = 0;
NSAutoreleasePool *gAutoreleasePool = nullptr;
}

namespace {

// Set once the ".debug" / "__DEBUG__" probe has run; it runs at most once per process.
Boolean checkedFoundationDebug = 0;
// Everything logged in file mode by this process, each line followed by "\n". The log file
// always holds all of it, so it is never cleared or freed.
CFMutableStringRef logString = nullptr;

// Shows the file-mode failure with the stage that failed through DebugStr.
void reportLogFailure(char stage) {
  static const char kMessage[] = "0 CFLogString: Sorry, I couldn't write to file.";
  unsigned char buffer[256] = {};
  buffer[0] = sizeof kMessage - 1;  // 47
  memcpy(buffer + 1, kMessage, sizeof kMessage - 1);
  buffer[1] = static_cast<unsigned char>(stage);
  DebugStr(buffer);
}

// Adds a line to the log text and writes the whole text over "CFLog.txt" on the Desktop;
// the stage digit of the step that failed, or 0 on success.
char appendToLogFile(CFStringRef line) {
  if (!logString) logString = CFStringCreateMutable(nullptr, 0);
  if (!logString) return '0';
  CFStringAppend(logString, line);
  CFStringAppend(logString, CFSTR("\n"));
  CFRef<CFURLRef> url(CFURLCreateWithFindFolder(kUserDomain, kDesktopFolderType, true, CFSTR("CFLog.txt"), false));
  if (!url) return '1';
  CFRef<CFDataRef> bytes(CFStringCreateConvertableExternalRepresentation(logString));
  if (!bytes) return '2';
  SInt32 code = 0;
  if (!CFURLWriteDataAndPropertiesToResource(url, bytes, nullptr, &code) || code != 0) return '3';
  return 0;
}

}  // namespace

extern "C" {

void CFLogStringCore(const char *name, unsigned long line, CFStringRef message) {
  PS_GUARD_BEGIN
  CFRef<CFStringRef> text(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s(%lu) %@"), name ? name : "(NULL)",
                                                   line, message ? message : CFSTR("(NULL)")));
  if (!text) return;
  // Systems of 10.0 and later have a console; the question is asked anew at every call.
  SInt32 version = 0;
  if (Gestalt(gestaltSystemVersion, &version) == noErr && version > 0x0FFF) {
    CFShow(text);
    return;
  }
  if (char stage = appendToLogFile(text)) reportLogFailure(stage);
  PS_GUARD_END_VOID
}

void CFLogvCore(const char *name, unsigned long line, CFStringRef format, va_list arguments) {
  PS_GUARD_BEGIN
  CFRef<CFStringRef> message(format ? CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, arguments)
                                    : nullptr);
  CFLogStringCore(name, line, message);
  PS_GUARD_END_VOID
}

void CFLogCore(const char *name, unsigned long line, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFLogvCore(name, line, format, arguments);
  va_end(arguments);
}

Boolean FoundationDebug(void) {
  if (checkedFoundationDebug || gFoundationDebug) return gFoundationDebug;
  checkedFoundationDebug = 1;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> marker(CFURLCreateWithFindFolder(kUserDomain, kDesktopFolderType, false, CFSTR(".debug"), false));
  if (marker && CFURLIsExist(marker)) {
    gFoundationDebug = 1;
  } else if (CFBundleRef main = CFBundleGetMainBundle()) {
    // Only the string "1" turns debugging on; "01", "true" or a number or Boolean do not.
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(main, CFSTR("__DEBUG__"));
    if (value && CFGetTypeID(value) == CFStringGetTypeID() &&
        CFStringCompare(static_cast<CFStringRef>(value), CFSTR("1"), 0) == kCFCompareEqualTo)
      gFoundationDebug = 1;
  }
  PS_GUARD_END(gFoundationDebug)
  return gFoundationDebug;
}

Boolean WindowDumpControlHierarchy(void) {
  CFLogStringCore(__func__, __LINE__, CFSTR("Sorry, I failed."));
  return 0;
}

void CocoaFinalize(void) {
  if (gAutoreleasePool) {
    NSAutoreleasePool *pool = gAutoreleasePool;
    gAutoreleasePool = nullptr;
    pool->release();
  }
}

Boolean CocoaInitilize(void) {
  PS_GUARD_BEGIN
  // A second initialisation releases the first pool: there is no nesting count.
  CocoaFinalize();
  if (NSAutoreleasePool *pool = NSAutoreleasePool::alloc()) gAutoreleasePool = pool->init();
  if (!gAutoreleasePool) UNDESIRABLE_GOTO(bail);
  // On failure the pool stays in gAutoreleasePool for CocoaFinalize to release.
  if (!NSApplicationLoad()) UNDESIRABLE_GOTO(bail);
  return 1;
bail:
  return 0;
  PS_GUARD_END(0)
}

}  // extern "C"
