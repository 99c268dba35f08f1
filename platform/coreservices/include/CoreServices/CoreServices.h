/* CoreServices.h: the public C interface of the platform's Carbon core services: the File
   Manager, the Folder Manager and Launch Services, over Core Foundation. */
#ifndef PS_CORESERVICES_H
#define PS_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/MacTypes.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/Finder.h>
#include <CoreServices/Files.h>
#include <CoreServices/Folders.h>
#include <CoreServices/LaunchServices.h>

#endif
