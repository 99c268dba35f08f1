// NSStringLocalize.cpp: looking a key up along a chain of strings tables.
#include <AppToolbox/AppToolbox.h>
#include <Foundation/Foundation.h>

const CFStringRef NO_SUCH_STRING_OF_KEY = CFSTR("-N-O- -S-U-C-H- -S-T-R-I-N-G- -O-F- -K-E-Y-!-");
