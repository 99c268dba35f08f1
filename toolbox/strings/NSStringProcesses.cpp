// NSStringProcesses.cpp: an application's path to its running processes, through the path's
// file reference and the process functions of CFProcesses.cpp.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSStringPathAdditions.h>
#include <AppToolbox/NSStringProcessAdditions.h>

namespace FoundationsAdditions {

BOOL getProcessSerialNumber_(const NSString *self, ProcessSerialNumber *psn) {
  if (!self || !psn) return NO;
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  // Fills psn only when the process functions find a running process for this file.
  return FSGetProcessSerialNumber(&ref, psn) ? YES : NO;
}

BOOL activateProcess(const NSString *self) {
  // Starts as the null process so psn has a defined value before the lookup.
  ProcessSerialNumber psn = kPSNNull;
  if (!getProcessSerialNumber_(self, &psn)) return NO;
  // Brings the matched process to the front; NO when the path does not resolve or no process
  // matches.
  return SetFrontProcess(&psn) == noErr ? YES : NO;
}

BOOL isRunningProcess(const NSString *self) {
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  // NO both for a path that does not resolve and for an application that is not running.
  return FSIsRunningProcess(&ref) ? YES : NO;
}

BOOL isFrontProcess(const NSString *self) {
  FSRef ref, front;
  // NO as well when there is no front process to compare against.
  if (!getFSRef_(self, &ref) || !FSGetFrontProcess(&front)) return NO;
  // FSCompareFSRefs answers noErr only when both references name the same item.
  return FSCompareFSRefs(&ref, &front) == noErr ? YES : NO;
}

}  // namespace FoundationsAdditions

using namespace FoundationsAdditions;

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getProcessSerialNumber:", getProcessSerialNumber_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "activateProcess", activateProcess);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isRunningProcess", isRunningProcess);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isFrontProcess", isFrontProcess);
