/* AppKit.h: the public interface of the platform's application framework.

   This system runs without a window server: there is no event loop and nothing is drawn.
   What a host that is not itself an application framework program needs before it uses the
   framework's classes is available and succeeds. */
#ifndef PS_APPKIT_H
#define PS_APPKIT_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
#include <Foundation/Foundation.h>
#include <AppKit/NSWorkspace.h>
#endif

CF_EXTERN_C_BEGIN

/* Prepares the application framework for use from a program that is not built on it (a
   plug-in host). Always true here: there is nothing to connect to. */
#ifdef __cplusplus
CF_EXPORT BOOL NSApplicationLoad(void);
#else
CF_EXPORT signed char NSApplicationLoad(void);
#endif

CF_EXTERN_C_END

#endif
