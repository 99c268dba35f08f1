// NSStringProcessAdditions.h: strings that hold the path of an application and ask about its
// running processes (category FoundationsAdditions on NSString). See Additions.h for how the
// operations are reached.
//
// The receiver is the path, taken as it is (no tilde expansion): a process belongs to it when
// the file reference of the process's bundle location (GetProcessBundleLocation, see
// <AppToolbox/AppToolbox.h>) names the item at the path. Every operation answers NO both
// when the path names no item and when no process of it runs.
#pragma once

#include <AppToolbox/Additions.h>
#include <CoreServices/CoreServices.h>

namespace FoundationsAdditions {

// The first running process of the application (in enumeration order) into *psn, which is
// kPSNNull while none is found. NO for NULL.
APPTOOLBOX_OPERATION BOOL getProcessSerialNumber_(const NSString *self, ProcessSerialNumber *psn)
    APPTOOLBOX_SENDS(BOOL, self, "getProcessSerialNumber:", psn)
// Makes the application's first running process the front process; YES only when it was
// found and brought to the front.
APPTOOLBOX_OPERATION BOOL activateProcess(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "activateProcess")
// Whether a process of the application runs.
APPTOOLBOX_OPERATION BOOL isRunningProcess(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isRunningProcess")
// Whether the front process is one of the application's.
APPTOOLBOX_OPERATION BOOL isFrontProcess(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isFrontProcess")

}  // namespace FoundationsAdditions
