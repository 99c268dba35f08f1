/* CGDataProvider.h: a fixed run of bytes an image is read from, or its decoded pixels.

   A provider is a Core Foundation object (CFRetain, CFRelease, CFGetTypeID answering
   kPSTypeIDDataProvider). Its bytes never change once it is made:
   - from a URL, the whole file is read into memory when the provider is made; later changes
     to the file are not seen;
   - from a CFData, an immutable data object is kept (retained), a mutable one copied, so
     later edits of the caller's mutable data are not seen;
   - from a pointer, the caller's bytes are used in place and must stay as they are until the
     release callback runs. */
#ifndef PS_CGDATAPROVIDER_H
#define PS_CGDATAPROVIDER_H

#include <CoreGraphics/CGBase.h>

typedef struct CGDataProvider *CGDataProviderRef;

/* Called once, when the last reference to a provider made by CGDataProviderCreateWithData
   goes, with the info, data and size given there. */
typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

CF_EXTERN_C_BEGIN

/* Reads the file a local file URL names. NULL when the URL is NULL or not a local file, when
   the item is no regular file (a folder, a FIFO, a device), cannot be read, or is larger than
   the image memory cap (see CGImage.h: 256 MiB unless $PLATFORM_IMAGE_MAX_BYTES says
   otherwise). */
CF_EXPORT CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url);
/* The data's bytes; NULL for NULL or an object that is no CFData. */
CF_EXPORT CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
/* The caller's bytes, in place; releaseData (may be NULL) runs exactly once when the last
   reference goes. NULL when data is NULL or the provider cannot be made; the callback then
   never runs and the bytes stay the caller's. */
CF_EXPORT CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                                        CGDataProviderReleaseDataCallback releaseData);
/* The provider itself (NULL for NULL). */
CF_EXPORT CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
/* Does nothing for NULL. */
CF_EXPORT void CGDataProviderRelease(CGDataProviderRef provider);
/* A new (+1) data object with the provider's bytes; NULL for NULL. */
CF_EXPORT CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);

CF_EXTERN_C_END

#endif
