/* Gestalt.h: questions about the running system, asked by four-character selector.

   The system version ('sysv') is the Mac OS X version in binary-coded decimal, 0x1049 for
   10.4.9 unless $PLATFORM_SYSTEM_VERSION pins another: hexadecimal digits, with or without a
   leading "0x" ("1039", "0x1049", "0920" for a 9.2 system); the value "none" makes every
   version selector fail with gestaltUndefSelectorErr, as on a system that does not know it.
   A value that does not parse is ignored (the default applies). The variable is read at every
   call, so a test can change it within one process. */
#ifndef PS_GESTALT_H
#define PS_GESTALT_H

#include <CoreServices/MacErrors.h>
#include <CoreServices/MacTypes.h>

enum {
  gestaltUnknownErr = -5550,
  gestaltUndefSelectorErr = -5551,
  gestaltDupSelectorErr = -5552,
  gestaltLocationErr = -5553
};

enum {
  gestaltSystemVersion = PS_FOURCC('s', 'y', 's', 'v'),      /* BCD: 0x1049 is 10.4.9 */
  gestaltSystemVersionMajor = PS_FOURCC('s', 'y', 's', '1'), /* 10 */
  gestaltSystemVersionMinor = PS_FOURCC('s', 'y', 's', '2'), /* 4 */
  gestaltSystemVersionBugFix = PS_FOURCC('s', 'y', 's', '3') /* 9 */
};

/* The platform's default answer to gestaltSystemVersion. */
#define PS_GESTALT_DEFAULT_SYSTEM_VERSION 0x1049

CF_EXTERN_C_BEGIN

/* Answers the selector into *response. gestaltUndefSelectorErr for a selector this system
   does not know (*response is then left alone), paramErr for a NULL response. */
CF_EXPORT OSErr Gestalt(OSType selector, SInt32 *response);

CF_EXTERN_C_END

#endif
