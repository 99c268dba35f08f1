// LaunchServicesOpen.cpp: opening documents and starting applications, detached from the
// caller, and the desktop's opener for what no application claims.
//
// The opener is the one way from this system to the desktop's idea of what opens a file or
// URL: $PLATFORM_OPEN_COMMAND when set (a program, by path or by name from $PATH, given the
// item as its one argument, never run through a shell), else xdg-open from $PATH. Tests and
// sandboxes set the variable, so nothing reaches the real desktop. The workspace (AppKit)
// opens through the calls here rather than a second copy of the opener.
#include "CSInternal.hpp"
#include "ProcessTable.hpp"

#include <CoreFoundation/CFBundle.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr LSLaunchFlags kKnownLaunchFlags =
    kLSLaunchDefaults | kLSLaunchAndPrint | kLSLaunchAndDisplayErrors | kLSLaunchInhibitBGOnly |
    kLSLaunchDontAddToRecents | kLSLaunchDontSwitch | kLSLaunchNoParams | kLSLaunchAsync | kLSLaunchStartClassic |
    kLSLaunchInClassic | kLSLaunchNewInstance | kLSLaunchAndHide | kLSLaunchAndHideOthers;

// How long a desktop program (the opener) is waited for before it is left to run.
constexpr int kSeamWaitMillis = 10000;

// A file URL's item as an absolute, canonical POSIX path (the started programs run in "/").
OSStatus itemPath(CFURLRef url, std::string *out) {
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return fnfErr;
  std::vector<UInt8> buf(PATH_MAX + 1);
  OSStatus err = FSRefMakePath(&ref, buf.data(), UInt32(buf.size()));
  if (err != noErr) return err;
  *out = reinterpret_cast<const char *>(buf.data());
  return noErr;
}

// What a document is given to a program as: the path of a file, the text of any other URL.
OSStatus argumentFor(CFURLRef url, std::string *out) {
  if (ps::fsPath(url)) return itemPath(url, out);
  ps::CFRef<CFURLRef> absolute(CFURLCopyAbsoluteURL(url));
  std::optional<std::string> text = ps::utf8(absolute ? CFURLGetString(absolute) : nullptr);
  if (!text || text->empty()) return paramErr;
  *out = std::move(*text);
  return noErr;
}

// Opens one item (a path or a URL's text) through the desktop's opener.
OSStatus openThroughDesktop(const std::string &item) {
  const char *command = getenv("PLATFORM_OPEN_COMMAND");
  std::optional<std::string> program = ps::findProgram(command && *command ? command : "xdg-open");
  if (!program) return kLSApplicationNotFoundErr;
  int status = ps::kStillRunning;
  if (ps::spawnDetached({*program, item}, kSeamWaitMillis, &status) != 0) return kLSApplicationNotFoundErr;
  // Still running after the wait: the opener is busy showing the item, not failing.
  return status == 0 || status == ps::kStillRunning ? OSStatus(noErr) : OSStatus(kLSApplicationNotFoundErr);
}

// The program of an application: a bundle's executable, or a plain application file itself.
OSStatus executableOf(CFURLRef app, const std::string &appPath, std::string *out) {
  struct stat st;
  if (stat(appPath.c_str(), &st) != 0) return kLSApplicationNotFoundErr;
  std::string exe = appPath;
  if (S_ISDIR(st.st_mode)) {
    ps::CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, app));
    ps::CFRef<CFURLRef> exeURL(bundle ? CFBundleCopyExecutableURL(bundle) : nullptr);
    std::optional<std::string> p = ps::fsPath(exeURL.get());
    if (!p) return kLSNoExecutableErr;
    exe = *p;
  }
  if (stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(exe.c_str(), X_OK) != 0) return kLSNoExecutableErr;
  *out = std::move(exe);
  return noErr;
}

// Makes the process the front process unless the flags keep the front one where it is. A
// record that cannot be written leaves the front process as it was: the launch itself stands.
void bringToFront(const cs::proc::Entry &e, LSLaunchFlags flags) {
  if (flags & kLSLaunchDontSwitch) return;
  ProcessSerialNumber psn = cs::proc::numberOf(e);
  (void)SetFrontProcess(&psn);
}

// Starts an application with the given arguments; outApp (optional) receives its URL. Without
// kLSLaunchNewInstance an instance of the application that already runs (one of the user's
// processes started from the same item) is brought to the front instead, as long as there
// are no documents to give: a running instance has no way here to receive them, so documents
// always go to a new instance.
OSStatus launch(CFURLRef app, const std::vector<std::string> &args, LSLaunchFlags flags,
                ps::CFRef<CFURLRef> *outApp) {
  std::string appPath;
  OSStatus err = itemPath(app, &appPath);
  if (err != noErr) return kLSApplicationNotFoundErr;
  LSItemInfoRecord info;
  err = LSCopyItemInfoForURL(app, kLSRequestBasicFlagsOnly, &info);
  if (err != noErr) return kLSApplicationNotFoundErr;
  if (!(info.flags & kLSItemInfoIsApplication)) return kLSNotAnApplicationErr;
  std::string exe;
  err = executableOf(app, appPath, &exe);
  if (err != noErr) return err;
  std::optional<cs::proc::Entry> running;
  if (!(flags & kLSLaunchNewInstance) && args.empty()) running = cs::proc::findByLocation(appPath);
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = 0;
  switch (running ? 0 : ps::spawnDetached(argv, 0, nullptr, &pid, !(flags & kLSLaunchAsync))) {
    case 0: break;
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ELOOP:
    case ETXTBSY:
    case ENAMETOOLONG: return kLSNoExecutableErr;
    default: return kLSUnknownErr;  // the system could not make the process
  }
  if (!running && pid > 0) running = cs::proc::lookUp(pid);
  if (running) bringToFront(*running, flags);
  if (outApp && !outApp->get()) {
    FSRef ref;
    CFURLRef canonical = CFURLGetFSRef(app, &ref) ? CFURLCreateFromFSRef(nullptr, &ref) : nullptr;
    *outApp = canonical ? ps::CFRef<CFURLRef>(canonical) : ps::CFRef<CFURLRef>::retain(app);
  }
  return noErr;
}

// The documents of a spec as URLs; paramErr for anything else.
OSStatus documentsOf(CFArrayRef items, std::vector<CFURLRef> *out) {
  if (!items) return noErr;
  if (CFGetTypeID(items) != CFArrayGetTypeID()) return paramErr;
  for (CFIndex i = 0, n = CFArrayGetCount(items); i < n; ++i) {
    CFTypeRef v = CFArrayGetValueAtIndex(items, i);
    if (!v || CFGetTypeID(v) != CFURLGetTypeID()) return paramErr;
    out->push_back(static_cast<CFURLRef>(v));
  }
  return noErr;
}

// Opens documents without a given application: each in the application that claims it (the
// documents of one application in one launch, in their order), an application by itself, the
// rest through the desktop's opener. All are tried; the first error is answered.
OSStatus openDocuments(const std::vector<CFURLRef> &docs, LSLaunchFlags flags, ps::CFRef<CFURLRef> *launched) {
  struct Group {
    ps::CFRef<CFURLRef> app;
    std::vector<std::string> args;
  };
  std::vector<Group> groups;
  std::vector<std::string> forOpener;
  OSStatus first = noErr;
  auto note = [&first](OSStatus err) {
    if (err != noErr && first == noErr) first = err;
  };
  for (CFURLRef doc : docs) {
    std::string arg;
    OSStatus err = argumentFor(doc, &arg);
    if (err != noErr) {
      note(err);
      continue;
    }
    CFURLRef app = nullptr;
    err = LSGetApplicationForURL(doc, kLSRolesAll, nullptr, &app);
    if (err == kLSApplicationNotFoundErr) {
      forOpener.push_back(arg);
      continue;
    }
    if (err != noErr) {
      note(err);
      continue;
    }
    ps::CFRef<CFURLRef> appRef(app);
    std::string appPath;
    if (ps::fsPath(doc) && itemPath(app, &appPath) == noErr && appPath == arg) {
      groups.push_back(Group{std::move(appRef), {}});  // an application opens by starting
      continue;
    }
    auto same = std::find_if(groups.begin(), groups.end(),
                             [&](const Group &g) { return !g.args.empty() && CFEqual(g.app.get(), app); });
    if (same != groups.end())
      same->args.push_back(arg);
    else
      groups.push_back(Group{std::move(appRef), {arg}});
  }
  for (const Group &g : groups) note(launch(g.app.get(), g.args, flags, launched));
  for (const std::string &item : forOpener) note(openThroughDesktop(item));
  return first;
}

}  // namespace

extern "C" {

OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL) {
  PS_GUARD_BEGIN
  if (outLaunchedURL) *outLaunchedURL = nullptr;
  if (!inLaunchSpec || (inLaunchSpec->launchFlags & ~kKnownLaunchFlags)) return paramErr;
  std::vector<CFURLRef> docs;
  if (documentsOf(inLaunchSpec->itemURLs, &docs) != noErr) return paramErr;
  CFURLRef app = inLaunchSpec->appURL;
  if (app && CFGetTypeID(app) != CFURLGetTypeID()) return paramErr;
  if (!app && docs.empty()) return paramErr;

  ps::CFRef<CFURLRef> launched;
  OSStatus err = noErr;
  if (app) {
    std::vector<std::string> args;
    for (CFURLRef doc : docs) {
      std::string arg;
      err = argumentFor(doc, &arg);
      if (err != noErr) return err;
      args.push_back(std::move(arg));
    }
    if (inLaunchSpec->launchFlags & kLSLaunchNoParams) args.clear();
    err = launch(app, args, inLaunchSpec->launchFlags, &launched);
  } else {
    err = openDocuments(docs, inLaunchSpec->launchFlags, &launched);
  }
  if (err == noErr && outLaunchedURL) *outLaunchedURL = launched.release();
  return err;
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef) {
  PS_GUARD_BEGIN
  if (!inLaunchSpec || (inLaunchSpec->numDocs && !inLaunchSpec->itemRefs)) return paramErr;
  ps::CFRef<CFURLRef> app;
  if (inLaunchSpec->appRef) {
    app.reset(CFURLCreateFromFSRef(nullptr, inLaunchSpec->appRef));
    if (!app) return kLSApplicationNotFoundErr;
  }
  ps::CFRef<CFMutableArrayRef> items(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  if (!items) return memFullErr;
  for (UInt32 i = 0; i < inLaunchSpec->numDocs; ++i) {
    ps::CFRef<CFURLRef> doc(CFURLCreateFromFSRef(nullptr, &inLaunchSpec->itemRefs[i]));
    if (!doc) return fnfErr;
    CFArrayAppendValue(items, doc.get());
  }
  LSLaunchURLSpec spec = {app.get(), items.get(), inLaunchSpec->passThruParams, inLaunchSpec->launchFlags,
                          inLaunchSpec->asyncRefCon};
  CFURLRef launched = nullptr;
  OSStatus err = LSOpenFromURLSpec(&spec, outLaunchedRef ? &launched : nullptr);
  ps::CFRef<CFURLRef> hold(launched);
  if (err == noErr && launched && outLaunchedRef && !CFURLGetFSRef(launched, outLaunchedRef)) return kLSUnknownErr;
  return err;
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef) {
  if (!inRef) return paramErr;
  LSLaunchFSRefSpec spec = {nullptr, 1, inRef, nullptr, kLSLaunchDefaults, nullptr};
  return LSOpenFromRefSpec(&spec, outLaunchedRef);
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL) {
  PS_GUARD_BEGIN
  if (outLaunchedURL) *outLaunchedURL = nullptr;
  if (!inURL) return paramErr;
  const void *values[1] = {inURL};
  ps::CFRef<CFArrayRef> items(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
  if (!items) return memFullErr;
  LSLaunchURLSpec spec = {nullptr, items.get(), nullptr, kLSLaunchDefaults, nullptr};
  return LSOpenFromURLSpec(&spec, outLaunchedURL);
  PS_GUARD_END(kLSUnknownErr)
}

}  // extern "C"
