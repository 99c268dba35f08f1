/* CoreServices.h: the public C interface of the platform's Carbon core services over Core
   Foundation: the File Manager (references, catalog information, forks), the Alias Manager,
   the Folder Manager, Launch Services, the Process Manager, the Resource and Memory Managers,
   Gestalt, the Apple Event Manager. */
#ifndef PS_CORESERVICES_H
#define PS_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/MacTypes.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/Finder.h>
#include <CoreServices/Files.h>
#include <CoreServices/Aliases.h>
#include <CoreServices/Folders.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/Processes.h>
#include <CoreServices/Forks.h>
#include <CoreServices/MacMemory.h>
#include <CoreServices/Resources.h>
#include <CoreServices/Gestalt.h>
#include <CoreServices/Debugging.h>
#include <CoreServices/AEDataModel.h>
#include <CoreServices/AppleEvents.h>

#endif
