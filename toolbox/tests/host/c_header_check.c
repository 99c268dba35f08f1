/* c_header_check.c: the public header compiles as C, as hosts written in C include it. */
#include <AppToolbox/AppToolbox.h>

size_t toolboxRangeBytesSeenFromC(void) { return sizeof(CFRange) + sizeof(FSRef) + sizeof(LSItemInfoRecord); }

/* The runtime's C face compiles as C as well. */
#include <objc/runtime.h>

const char *toolboxClassNameSeenFromC(id obj) { return class_getName(object_getClass(obj)); }
