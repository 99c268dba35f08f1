// NSWorkspace.cpp: the workspace over Launch Services (opening, finding applications) and the
// file viewer's reveal seam.
//
// Opening never runs a program of its own: Launch Services holds the one opener. Showing an
// item in the file viewer is this file's alone: the reveal command, the freedesktop
// FileManager1 call, and, when neither is there, the item's folder opened through Launch
// Services.
#include <AppKit/AppKit.h>
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ps::pooled;

// How long a file-viewer program is waited for before it is left to run.
constexpr int kSeamWaitMillis = 10000;

// Runs a desktop program to its end (or the wait's): true for exit status 0 or still running.
bool runSeam(const std::vector<std::string> &argv) {
  int status = ps::kStillRunning;
  if (ps::spawnDetached(argv, kSeamWaitMillis, &status) != 0) return false;
  return status == 0 || status == ps::kStillRunning;
}

CFURLRef newFileURL(const std::string &path, bool isDirectory) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                 CFIndex(path.size()), isDirectory);
}

// Opens an existing item (a path) through Launch Services.
bool openPath(const std::string &path) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr) return false;
  return LSOpenFSRef(&ref, nullptr) == noErr;
}

// The file URL of an absolute path with the characters the session bus tools treat specially
// escaped too: ',' (dbus-send splits arrays on it) and '\'' (the end of a GVariant string).
std::optional<std::string> busURI(const std::string &path) {
  ps::CFRef<CFURLRef> url(newFileURL(path, false));
  std::optional<std::string> text = ps::utf8(url ? CFURLGetString(url) : nullptr);
  if (!text) return std::nullopt;
  std::string out;
  for (char c : *text) {
    if (c == ',') out += "%2C";
    else if (c == '\'') out += "%27";
    else if (c == '\\') out += "%5C";
    else out += c;
  }
  return out;
}

// The freedesktop file manager's ShowItems call on the session bus.
bool showThroughSessionBus(const std::string &path) {
  const char *bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  std::optional<std::string> uri = busURI(path);
  if (!uri) return false;
  if (std::optional<std::string> gdbus = ps::findProgram("gdbus"))
    return runSeam({*gdbus, "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                    "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                    "['" + *uri + "']", ""});
  if (std::optional<std::string> dbusSend = ps::findProgram("dbus-send"))
    return runSeam({*dbusSend, "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems", "array:string:" + *uri,
                    "string:"});
  return false;
}

// An absolute path for a path string (relative ones from the working directory); the item
// must exist (a final symbolic link is shown, not followed).
std::optional<std::string> existingPath(const NSString *path) {
  std::optional<std::string> p = ps::fsPath(path);
  if (!p) return std::nullopt;
  struct stat st;
  if (lstat(p->c_str(), &st) != 0) return std::nullopt;
  if ((*p)[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
    *p = std::string(cwd) + "/" + *p;
  }
  while (p->size() > 1 && p->back() == '/') p->pop_back();
  return p;
}

// The one workspace: no state of its own.
class PSWorkspace final : public NSWorkspace {
 public:
  PSWorkspace() : NSWorkspace(NSWorkspace::class_()) { makeImmortal(); }
};

}  // namespace

// There is one workspace: alloc answers the shared (immortal) object, whatever the class.
const NSClass *NSWorkspace::class_() {
  static const NSClass *c = new NSClass("NSWorkspace", NSObject::class_(), kPSTypeIDObject,
                                        [](const NSClass *) -> NSObject * { return sharedWorkspace(); });
  return c;
}

NSWorkspace *NSWorkspace::sharedWorkspace() {
  static PSWorkspace *shared = new PSWorkspace;
  return shared;
}
PS_CLASS_METHOD(NSWorkspace, sharedWorkspace);

BOOL NSWorkspace::openFile_(const NSString *path) const {
  std::optional<std::string> p = ps::fsPath(path);
  return p && openPath(*p) ? YES : NO;
}
PS_METHOD(NSWorkspace, openFile_);

BOOL NSWorkspace::openURL_(const NSURL *url) const {
  if (!url) return NO;
  return LSOpenCFURLRef(url, nullptr) == noErr ? YES : NO;
}
PS_METHOD(NSWorkspace, openURL_);

BOOL NSWorkspace::selectFile_inFileViewerRootedAtPath_(const NSString *path, const NSString *rootFullPath) const {
  if (!path || CFStringGetLength(path) == 0) {
    std::optional<std::string> root = existingPath(rootFullPath);
    return root && openPath(*root) ? YES : NO;
  }
  std::optional<std::string> p = existingPath(path);
  if (!p) return NO;
  const char *command = getenv("PLATFORM_REVEAL_COMMAND");
  if (command && *command) {
    std::optional<std::string> program = ps::findProgram(command);
    return program && runSeam({*program, *p}) ? YES : NO;
  }
  if (showThroughSessionBus(*p)) return YES;
  std::string folder = p->substr(0, p->rfind('/'));
  return openPath(folder.empty() ? "/" : folder) ? YES : NO;
}
PS_METHOD(NSWorkspace, selectFile_inFileViewerRootedAtPath_);

NSString *NSWorkspace::fullPathForApplication_(const NSString *appName) const {
  if (!appName || CFStringGetLength(appName) == 0) return nil;
  CFURLRef url = nullptr;
  if (LSFindApplicationForInfo(kLSUnknownCreator, nullptr, appName, nullptr, &url) != noErr) return nil;
  ps::CFRef<CFURLRef> hold(url);
  std::optional<std::string> p = ps::fsPath(url);
  return p ? pooled<NSString>(CFStringCreateWithFileSystemRepresentation(nullptr, p->c_str())) : nil;
}
PS_METHOD(NSWorkspace, fullPathForApplication_);
