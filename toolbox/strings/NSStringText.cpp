// NSStringText.cpp: the null-safe string tests.
#include <AppToolbox/AppToolbox.h>
#include <Foundation/Foundation.h>

int NSStringIsVoid(CFStringRef string) { return !string || string->isEqualToString_(CFSTR("")) ? 1 : 0; }

int NSStringIsEqual(CFStringRef a, CFStringRef b) { return a && b && a->isEqualToString_(b) ? 1 : 0; }
