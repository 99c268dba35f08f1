// NSApplication.cpp: loading the application framework from a plug-in host.
#include <AppKit/AppKit.h>

extern "C" BOOL NSApplicationLoad(void) { return YES; }
