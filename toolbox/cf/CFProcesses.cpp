// CFProcesses.cpp: running processes identified by the bundle locations of their
// applications, the front process, launching through Launch Services with launch flags, and
// two questions about the current user.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <grp.h>
#include <unistd.h>

#include <cstring>

using ps::CFRef;

extern "C" {

// EnumerateAllProcess starts its walk from this all-zero number. The lookups below also reset
// their out numbers to it, so a search that finds nothing leaves this value.
const ProcessSerialNumber kPSNNull = {0, 0};

}  // extern "C"

namespace {

// FSCopyAllProcess packs references back to back, and FSIsRunningProcess divides the data length
// by sizeof(FSRef) to count them. Both sides rely on this record size.
static_assert(sizeof(FSRef) == 80, "process lists hold 80-byte file references");

// The bundle location of a process (GetProcessBundleLocation) into *out.
bool locationOf(const ProcessSerialNumber *psn, FSRef *out) {
  // A NULL pointer on either side gives false without asking for the bundle location.
  return psn && out && GetProcessBundleLocation(psn, out) == noErr;
}

// The name of the process the getter answers; NULL when either step fails.
CFStringRef copyNameOf(OSErr (*getter)(ProcessSerialNumber *)) {
  // The result is a +1 string that the caller releases.
  ProcessSerialNumber psn = kPSNNull;
  if (getter(&psn) != noErr) return nullptr;
  CFStringRef name = nullptr;
  // A failed copy may still have produced a name; it is released so the failure path leaks
  // nothing.
  if (CopyProcessName(&psn, &name) != noErr) {
    if (name) CFRelease(name);
    return nullptr;
  }
  return name;
}

// The bundle location of the process the getter answers.
Boolean locationOfProcess(OSErr (*getter)(ProcessSerialNumber *), FSRef *outRef) {
  // The getter is GetCurrentProcess or GetFrontProcess in the callers below.
  if (!outRef) return 0;
  ProcessSerialNumber psn = kPSNNull;
  if (getter(&psn) != noErr) return 0;
  return GetProcessBundleLocation(&psn, outRef) == noErr;
}

// Zeroing the spec leaves every field that is not set here empty. A NULL app opens each item with
// its default application, and NULL items launch the application alone. The launched URL is not
// asked for.
Boolean openSpec(CFURLRef app, CFArrayRef items, LSLaunchFlags flags) {
  LSLaunchURLSpec spec;
  memset(&spec, 0, sizeof spec);
  spec.appURL = app;
  spec.itemURLs = items;
  spec.launchFlags = flags;
  return LSOpenFromURLSpec(&spec, nullptr) == noErr;
}

}  // namespace

extern "C" {

// ---- Enumeration ----------------------------------------------------------------------------

Boolean EnumerateAllProcess(ProcessEnumerationProcPtr callback, void *userData) {
  // Gives 1 only when GetNextProcess reports procNotFound, the normal end of the list. A callback
  // that answers false stops the walk and gives 0, so a search that stops on a hit also sees 0
  // here. FSGetProcessSerialNumber therefore reads its context and not this result.
  if (!callback) return 0;
  ProcessSerialNumber psn = kPSNNull;
  for (;;) {
    OSErr err = GetNextProcess(&psn);
    if (err == procNotFound) return 1;
    if (err != noErr) return 0;  // the list cannot be walked on: not run to its end
    if (!callback(&psn, userData)) return 0;
  }
}

// userData is the CFMutableData built by FSCopyAllProcess. Processes without a bundle location are
// skipped. The answer is always 1, so the walk goes on to the end.
Boolean FSCopyAllProcessEnumeration(const ProcessSerialNumber *psn, void *userData) {
  PS_GUARD_BEGIN
  FSRef ref;
  if (userData && locationOf(psn, &ref))
    CFDataAppendBytes(static_cast<CFMutableDataRef>(userData), reinterpret_cast<const UInt8 *>(&ref), sizeof ref);
  return 1;
  PS_GUARD_END(1)
}

// The +1 data holds one FSRef per process that has a bundle location, so 240 bytes mean 3 entries.
// It is empty when none has one, and NULL when the walk stopped with an error.
CFMutableDataRef FSCopyAllProcess(void) {
  PS_GUARD_BEGIN
  CFMutableDataRef list = CFDataCreateMutable(nullptr, 0);
  if (!list) return nullptr;
  if (!EnumerateAllProcess(FSCopyAllProcessEnumeration, list)) {
    CFRelease(list);
    return nullptr;
  }
  return list;
  PS_GUARD_END(nullptr)
}

// Answers false after the first match so the walk stops there. A context without a ref never
// matches.
Boolean FSGetProcessSerialNumberEnumeration(const ProcessSerialNumber *psn, void *userData) {
  FSProcessSearchContext *context = static_cast<FSProcessSearchContext *>(userData);
  if (!context) return 1;
  FSRef ref;
  if (locationOf(psn, &ref) && context->ref && FSCompareFSRefs(&ref, context->ref) == noErr) {
    if (context->psn) *context->psn = *psn;
    context->found = 1;
  }
  return !context->found;
}

// The out number is reset first, so a miss leaves it at kPSNNull. found starts cleared and is set
// only by the callback.
Boolean FSGetProcessSerialNumber(const FSRef *ref, ProcessSerialNumber *outPSN) {
  if (!ref || !outPSN) return 0;
  PS_GUARD_BEGIN
  *outPSN = kPSNNull;
  FSProcessSearchContext context = {ref, 0, outPSN};
  EnumerateAllProcess(FSGetProcessSerialNumberEnumeration, &context);
  return context.found;
  PS_GUARD_END(0)
}

// The type check turns away objects that are not URLs. The URL must resolve to an existing item
// for CFURLGetFSRef to succeed.
Boolean CFURLGetProcessSerialNumber(CFURLRef url, ProcessSerialNumber *outPSN) {
  if (!url || !outPSN || CFGetTypeID(url) != CFURLGetTypeID()) return 0;
  *outPSN = kPSNNull;
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return 0;
  return FSGetProcessSerialNumber(&ref, outPSN);
}

// Builds the whole list and compares each entry with the given reference.
Boolean FSIsRunningProcess(const FSRef *ref) {
  if (!ref) return 0;
  PS_GUARD_BEGIN
  CFRef<CFMutableDataRef> list(FSCopyAllProcess());
  if (!list) return 0;
  const UInt8 *bytes = CFDataGetBytePtr(list);
  CFIndex count = CFDataGetLength(list) / CFIndex(sizeof(FSRef));
  for (CFIndex i = 0; i < count; ++i) {
    FSRef entry;
    // Each entry is copied out because the data bytes carry no FSRef alignment.
    memcpy(&entry, bytes + i * CFIndex(sizeof(FSRef)), sizeof entry);
    if (FSCompareFSRefs(ref, &entry) == noErr) return 1;
  }
  return 0;
  PS_GUARD_END(0)
}

Boolean CFURLIsRunningProcess(CFURLRef url) {
  if (!url || CFGetTypeID(url) != CFURLGetTypeID()) return 0;
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return 0;
  return FSIsRunningProcess(&ref);
}

// ---- The current and the front process ------------------------------------------------------

Boolean FSGetCurrentProcess(FSRef *outRef) { return locationOfProcess(GetCurrentProcess, outRef); }

// Fills outRef with the bundle location of the frontmost process.
Boolean FSGetFrontProcess(FSRef *outRef) { return locationOfProcess(GetFrontProcess, outRef); }

// A +1 URL of the running program's own bundle, or NULL.
CFURLRef CFURLCopyCurrentProcess(void) {
  FSRef ref;
  if (!FSGetCurrentProcess(&ref)) return nullptr;
  return CFURLCreateFromFSRef(nullptr, &ref);
}

// False when the front process has no bundle location or either reference is missing.
Boolean FSIsFrontProcess(const FSRef *ref) {
  if (!ref) return 0;
  FSRef front;
  if (!FSGetFrontProcess(&front)) return 0;
  return FSCompareFSRefs(&front, ref) == noErr;
}

// A NULL ref, or a bundle that no running process came from, gives 0 before anything is brought to
// the front.
Boolean FSSetFrontProcess(const FSRef *ref) {
  ProcessSerialNumber psn = kPSNNull;
  if (!FSGetProcessSerialNumber(ref, &psn)) return 0;
  return SetFrontProcess(&psn) == noErr;
}

// Brings the calling process itself to the front.
Boolean ProcessActivate(void) {
  ProcessSerialNumber psn = kPSNNull;
  if (GetCurrentProcess(&psn) != noErr) return 0;
  return SetFrontProcess(&psn) == noErr;
}

// The current process name as a +1 string, or NULL.
CFStringRef CFStringCopyCurrentProcessName(void) { return copyNameOf(GetCurrentProcess); }

// The front process name as a +1 string, or NULL.
CFStringRef CFStringCopyFrontProcessName(void) { return copyNameOf(GetFrontProcess); }

// ---- Launching ------------------------------------------------------------------------------

Boolean CFURLOpenWithLSLaunchFlags(CFURLRef url, LSLaunchFlags flags) {
  // The URL becomes the one item of a spec with no application, so Launch Services opens it with
  // its default application under the given flags.
  if (!url || CFGetTypeID(url) != CFURLGetTypeID()) return 0;
  PS_GUARD_BEGIN
  const void *values[1] = {url};
  CFRef<CFArrayRef> items(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
  if (!items) return 0;
  return openSpec(nullptr, items, flags);
  PS_GUARD_END(0)
}

// Here the URL is the application itself, launched with no documents.
Boolean LSLaunchURLWithLaunchFlags(CFURLRef url, LSLaunchFlags flags) {
  if (!url) return 0;
  PS_GUARD_BEGIN
  return openSpec(url, nullptr, flags);
  PS_GUARD_END(0)
}

// ---- Users ----------------------------------------------------------------------------------

Boolean UserIsRoot(void) { return geteuid() == 0; }

// The session's login name from getlogin is looked for only in the group's listed members. A user
// whose primary group is this group, but who is not listed in gr_mem, gets 0.
Boolean UserIsBelongToGroup(const char *groupName) {
  if (!groupName) return 0;
  const char *login = getlogin();
  if (!login) return 0;
  struct group *g = getgrnam(groupName);
  if (!g || !g->gr_mem) return 0;
  for (char **member = g->gr_mem; *member; ++member)
    if (strcmp(*member, login) == 0) return 1;
  return 0;
}

}  // extern "C"
