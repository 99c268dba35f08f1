/* CoreGraphics.h: the public C interface of the platform's Core Graphics over Core Foundation:
   data providers, device colour spaces, and images decoded from PNG and JPEG. */
#ifndef PS_COREGRAPHICS_H
#define PS_COREGRAPHICS_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGBase.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGImage.h>

#endif
