/* c_header_check.c: the public header compiles as C, as hosts written in C include it. */
#include <AppToolbox/AppToolbox.h>

size_t toolboxRangeBytesSeenFromC(void) { return sizeof(CFRange) + sizeof(FSRef) + sizeof(LSItemInfoRecord); }
