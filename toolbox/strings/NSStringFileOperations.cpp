// NSStringFileOperations.cpp: strings as paths to act on: path order and text, existence and
// permission tests, opening and revealing, removing, creating and copying, listing, sizes and
// the application's temporary folder.
#include <AppKit/NSWorkspace.h>
#include <AppToolbox/NSStringPathAdditions.h>
#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

NSFileManager *fileManager() { return NSFileManager::defaultManager(); }

NSString *expanded(const NSString *path) { return path->stringByExpandingTildeInPath(); }

// An autorelease pool for the objects of one step of a long walk.
struct StepPool {
  uintptr_t token = PSAutoreleasePoolPush();
  ~StepPool() { PSAutoreleasePoolPop(token); }
};

std::string canonical(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// True when removing or replacing the item at path would remove the root folder, the home
// folder or a folder holding it. The folders on the way are resolved as the kernel resolves
// them, so "~/link/.." or a link to "/" halfway along is seen for what it names; the last
// name itself is the item acted on (a symbolic link there is replaced, never followed).
bool wouldRemoveProtectedFolder(const NSString *path) {
  std::optional<std::string> p = ps::fsPath(path);
  if (!p) return false;  // the platform refuses it anyway
  std::string s = *p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/") return true;
  size_t slash = s.rfind('/');
  std::string leaf = slash == std::string::npos ? s : s.substr(slash + 1);
  if (leaf == "." || leaf == "..") return true;
  std::string parent = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : s.substr(0, slash));
  std::string folder = canonical(parent);
  if (folder.empty()) return false;  // nothing there to remove
  std::string item = folder == "/" ? "/" + leaf : folder + "/" + leaf;
  std::optional<std::string> homeText = ps::fsPath(CFSTR("~")->stringByExpandingTildeInPath());
  std::string home = homeText ? canonical(*homeText) : std::string();
  if (home.empty()) return false;
  return item == home || home.compare(0, item.size() + 1, item + "/") == 0;
}

bool existsNoFollow(const NSString *path) {
  std::optional<std::string> p = ps::fsPath(path);
  struct stat st;
  return p && lstat(p->c_str(), &st) == 0;
}

// A name for a temporary item beside destination, invisible and not a sidecar's name.
NSString *besideName(const NSString *destination, const char *role) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char name[64];
  snprintf(name, sizeof name, ".~%s.%d.%016llx", role, int(getpid()), (unsigned long long)random());
  NSString *parent = destination->stringByDeletingLastPathComponent();
  return parent->stringByAppendingPathComponent_(NSString::stringWithUTF8String_(name));
}

// The application's temporary folder lives in a folder other users may write to (/tmp):
// it must be a real folder of ours, and it is kept private (0700), else it is not used.
bool isPrivateFolderOfOurs(const NSString *path) {
  std::optional<std::string> p = ps::fsPath(path);
  if (!p) return false;
  int fd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            ((st.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
  close(fd);
  return ok;
}

}  // namespace

namespace FoundationsAdditions {

// ---- Path text ----------------------------------------------------------------------------

UInt32 pathComponentsCount(const NSString *self) {
  if (!self) return 0;
  NSArray *elements = self->pathComponents();
  return elements ? UInt32(elements->count()) : 0;
}

int compareAsPath_(const NSString *self, const NSString *other) {
  if (!self) return 0;
  UInt32 a = pathComponentsCount(self);
  if (!other) return 0x7FFFFFFF;
  UInt32 b = pathComponentsCount(other);
  if (a != b) return a < b ? -1 : 1;
  return int(self->compare_(other));
}

NSString *displayName(const NSString *self) {
  if (!self) return nil;
  return fileManager()->displayNameAtPath_(self);
}

NSString *HFSPath(const NSString *self) {
  if (!self) return nil;
  ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, self, kCFURLPOSIXPathStyle, false));
  if (!url) return nil;
  CFStringRef hfs = CFURLCopyFileSystemPath(url.get(), kCFURLHFSPathStyle);
  return ps::pooled<NSString>(hfs);
}

// ---- Tests --------------------------------------------------------------------------------

BOOL exists(const NSString *self) { return self && fileManager()->fileExistsAtPath_(expanded(self)) ? YES : NO; }

BOOL existsDirectory(const NSString *self) {
  BOOL isDirectory = NO;
  return self && fileManager()->fileExistsAtPath_isDirectory_(expanded(self), &isDirectory) && isDirectory ? YES : NO;
}

BOOL isReadableFile(const NSString *self) {
  return self && fileManager()->isReadableFileAtPath_(expanded(self)) ? YES : NO;
}
BOOL isWritableFile(const NSString *self) {
  return self && fileManager()->isWritableFileAtPath_(expanded(self)) ? YES : NO;
}
BOOL isExecutableFile(const NSString *self) {
  return self && fileManager()->isExecutableFileAtPath_(expanded(self)) ? YES : NO;
}
BOOL isDeletableFile(const NSString *self) {
  return self && fileManager()->isDeletableFileAtPath_(expanded(self)) ? YES : NO;
}

// ---- Acting on the item -------------------------------------------------------------------

BOOL open(const NSString *self) { return self && NSWorkspace::sharedWorkspace()->openFile_(expanded(self)) ? YES : NO; }

BOOL show(const NSString *self) {
  return self && NSWorkspace::sharedWorkspace()->selectFile_inFileViewerRootedAtPath_(expanded(self), CFSTR(""))
             ? YES
             : NO;
}

BOOL remove(const NSString *self) {
  if (!self) return NO;
  NSString *path = expanded(self);
  if (wouldRemoveProtectedFolder(path)) return NO;
  return fileManager()->removeFileAtPath_handler_(path, nil);
}

BOOL createDirectory(const NSString *self) {
  if (!self) return NO;
  BOOL isDirectory = NO;
  if (fileManager()->fileExistsAtPath_isDirectory_(self, &isDirectory)) return isDirectory;
  return fileManager()->createDirectoryAtPath_attributes_(self, nil);
}

// A leading tilde is expanded for every step, tests and creation alike, so that "~/a/b"
// makes folders in the home folder and not in a folder named "~".
BOOL createDirectories(const NSString *self) {
  if (!self) return NO;
  return ps::guardOperation(&createDirectories, __LINE__, BOOL(NO), [&]() -> BOOL {
    if (self->length() == 0) return YES;
    NSArray *elements = expanded(self)->pathComponents();
    if (!elements || elements->count() == 0) return NO;
    NSString *built = static_cast<NSString *>(elements->objectAtIndex_(0));
    if (!built) return NO;
    for (NSUInteger i = 1; i < elements->count(); ++i) {
      built = built->stringByAppendingPathComponent_(static_cast<NSString *>(elements->objectAtIndex_(i)));
      if (existsDirectory(built)) continue;
      if (!fileManager()->createDirectoryAtPath_attributes_(built, nil)) return NO;
    }
    return YES;
  });
}

// The copy is made beside the destination under a temporary name and only then put in its
// place, so a copy that fails halfway (a full disk, an unreadable file inside) leaves the
// destination as it was. Both paths have a leading tilde expanded.
BOOL createCopyOfPath_(const NSString *self, const NSString *destination) {
  if (!self || !destination) return NO;
  NSFileManager *fm = fileManager();
  NSString *source = expanded(self);
  NSString *target = expanded(destination);
  if (wouldRemoveProtectedFolder(target)) return NO;
  if (!createDirectories(target->stringByDeletingLastPathComponent())) return NO;
  NSString *copy = besideName(target, "copy");
  if (!fm->copyPath_toPath_handler_(source, copy, nil)) {
    if (existsNoFollow(copy)) fm->removeFileAtPath_handler_(copy, nil);
    return NO;
  }
  if (existsNoFollow(target)) {
    NSString *old = besideName(target, "old");
    if (!fm->movePath_toPath_handler_(target, old, nil)) {
      fm->removeFileAtPath_handler_(copy, nil);
      return NO;
    }
    if (!fm->movePath_toPath_handler_(copy, target, nil)) {
      fm->movePath_toPath_handler_(old, target, nil);
      fm->removeFileAtPath_handler_(copy, nil);
      return NO;
    }
    fm->removeFileAtPath_handler_(old, nil);
    return YES;
  }
  if (fm->movePath_toPath_handler_(copy, target, nil)) return YES;
  fm->removeFileAtPath_handler_(copy, nil);
  return NO;
}

BOOL createEmptyFile(const NSString *self) {
  if (!self) return NO;
  return CFSTR("")->writeToFile_atomically_(expanded(self), NO);
}

NSMutableArray *subfilepaths(const NSString *self) {
  if (!self) return nil;
  NSMutableArray *result = NSMutableArray::array();
  if (!result) return nil;
  NSArray *below = fileManager()->subpathsAtPath_(self);
  NSUInteger count = below ? below->count() : 0;
  // Each listed package's relative path followed by "/": what lies inside it starts so.
  std::vector<ps::CFRef<NSString *>> packages;
  for (NSUInteger i = 0; i < count; ++i) {
    StepPool pool;
    NSString *relative = static_cast<NSString *>(below->objectAtIndex_(i));
    // One object for the four tests of an entry, so they share one Launch Services query.
    NSString *full = self->stringByAppendingPathComponent_(relative);
    if (isInvisible(full) || isFolder(full) || isVolume(full)) continue;
    bool inside = false;
    for (const auto &package : packages)
      if (relative->hasPrefix_(package.get())) {
        inside = true;
        break;
      }
    if (inside) continue;
    result->addObject_(relative);
    if (isPackage(full)) packages.push_back(ps::CFRef<NSString *>::retain(relative->stringByAppendingString_(CFSTR("/"))));
  }
  return result;
}

// ---- Size and the temporary folder --------------------------------------------------------

UInt64 logicalSize(const NSString *self) {
  if (!self) return 0;
  constexpr UInt32 kAllGettableInfo = 0x3FFFF;
  FSCatalogInfo info;
  if (!isContainer(self))
    return getFSCatalogInfo_ofBitmap_(self, &info, kAllGettableInfo) ? info.dataLogicalSize + info.rsrcLogicalSize : 0;
  UInt64 sum = 0;
  NSArray *below = fileManager()->subpathsAtPath_(self);
  NSUInteger count = below ? below->count() : 0;
  for (NSUInteger i = 0; i < count; ++i) {
    StepPool pool;
    NSString *full = self->stringByAppendingPathComponent_(static_cast<NSString *>(below->objectAtIndex_(i)));
    if (getFSCatalogInfo_ofBitmap_(full, &info, kAllGettableInfo)) sum += info.dataLogicalSize + info.rsrcLogicalSize;
  }
  return sum;
}

NSNumber *logicalSizeNumber(const NSString *self) { return NSNumber::numberWithUnsignedLongLong_(logicalSize(self)); }

NSString *stringWithApplicationTemporary(const NSClass *) {
  return ps::guardOperation(&stringWithApplicationTemporary, __LINE__, (NSString *)nil, []() -> NSString * {
    constexpr SInt16 kUserDomain = -32763;
    NSString *folder = stringWithFindFolder_type_createFolder_(NSString::class_(), kUserDomain, PS_FOURCC('u', 't', 'm', 'p'), YES);
    if (!folder) return nil;
    NSBundle *main = NSBundle::mainBundle();
    NSString *name = main ? main->bundleIdentifier() : nil;
    if (!name || name->length() == 0) {
      NSString *executable = main ? main->executablePath() : nil;
      name = executable ? executable->lastPathComponent() : nil;
    }
    // The name must stay one folder inside the temporary folder.
    if (!name || name->length() == 0 || name->isEqualToString_(CFSTR(".")) || name->isEqualToString_(CFSTR("..")) ||
        name->rangeOfString_(CFSTR("/")).location != NSNotFound)
      return nil;
    NSString *path = folder->stringByAppendingPathComponent_(name);
    if (!createDirectory(path) || !isPrivateFolderOfOurs(path)) return nil;
    return path;
  });
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "compareAsPath:", compareAsPath_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "displayName", displayName);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "HFSPath", HFSPath);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "pathComponentsCount", pathComponentsCount);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "exists", exists);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "existsDirectory", existsDirectory);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isReadableFile", isReadableFile);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isWritableFile", isWritableFile);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isExecutableFile", isExecutableFile);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isDeletableFile", isDeletableFile);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "open", open);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "show", show);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "remove", remove);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "createDirectory", createDirectory);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "createDirectories", createDirectories);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "createCopyOfPath:", createCopyOfPath_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "createEmptyFile", createEmptyFile);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "subfilepaths", subfilepaths);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "logicalSize", logicalSize);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "logicalSizeNumber", logicalSizeNumber);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithApplicationTemporary",
                         stringWithApplicationTemporary);
