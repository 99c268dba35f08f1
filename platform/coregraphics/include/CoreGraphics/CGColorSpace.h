/* CGColorSpace.h: the device colour spaces images are decoded into.

   The two device spaces are shared objects made once per process: every create call answers
   the same object (+1 by the usual rule; retain and release are harmless on them), so two
   RGB spaces compare equal by CFEqual and by identity. They are Core Foundation objects:
   CFRetain, CFRelease and CFGetTypeID (kPSTypeIDColorSpace) work on them. */
#ifndef PS_CGCOLORSPACE_H
#define PS_CGCOLORSPACE_H

#include <CoreGraphics/CGBase.h>

typedef struct CGColorSpace *CGColorSpaceRef;

CF_EXTERN_C_BEGIN

/* Red, green and blue: three components. */
CF_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
/* Gray: one component. */
CF_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
/* The space itself (NULL for NULL). */
CF_EXPORT CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
/* Does nothing for NULL. */
CF_EXPORT void CGColorSpaceRelease(CGColorSpaceRef space);
/* 3 for RGB, 1 for gray, 0 for NULL or an object that is no colour space. Alpha is never
   counted. */
CF_EXPORT size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);

CF_EXTERN_C_END

#endif
