// CFBundle.cpp: the bundle object, the process-wide table of bundles, the main bundle, the
// information dictionary and the bundle's locations.
#include "CFBundleInternal.hpp"

#include <CoreFoundation/CFPropertyList.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

// Keys looked up in the information dictionary.
const CFStringRef kCFBundleInfoDictionaryVersionKey = CFSTR("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleDevelopmentRegionKey = CFSTR("CFBundleDevelopmentRegion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");
const CFStringRef kCFBundleLocalizationsKey = CFSTR("CFBundleLocalizations");

// stat follows symbolic links, so a link to a folder counts as a folder.
bool ps::bundle::isDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for any kind of file system entry that stat can reach.
bool ps::bundle::exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

namespace {

// Made with the CFType callbacks, so it behaves like a parsed dictionary for callers.
CFDictionaryRef emptyDictionary() {
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// The information dictionary from Info.plist; an empty one when the file is missing or is not
// a dictionary.
CFDictionaryRef readInfoDictionary(const std::string &file) {
  std::string bytes;
  // A read failure and an empty file both fall through to the empty dictionary.
  if (ps::readFile(file, bytes) == 0 && !bytes.empty()) {
    ps::CFRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr);
    // The parsed result is returned as is when it is a dictionary; anything else is released.
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) return static_cast<CFDictionaryRef>(plist);
    if (plist) CFRelease(plist);
  }
  return emptyDictionary();
}

std::string baseName(const std::string &path) {
  size_t slash = path.rfind('/');
  // "/a/b.app" gives "b.app"; a path without a slash is its own base name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string &name) {
  size_t dot = name.rfind('.');
  // Only the last dot counts, and a leading dot is not an extension: "x.tar.gz" gives "x.tar" and
  // ".config" stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string extensionOf(const std::string &name) {
  size_t dot = name.rfind('.');
  // The counterpart of withoutExtension: "b.app" gives "app", and a name with no dot or only a
  // leading dot gives an empty string.
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

// ---- The object ---------------------------------------------------------------------------

__CFBundle::__CFBundle(std::string path, bool isMain, std::string executable)
    : NSBundle(NSBundle::class_()), path_(std::move(path)), main_(isMain), executable_(std::move(executable)) {
  // A folder without a Contents subfolder is a flat bundle, whose executable sits at its top.
  flat_ = !ps::bundle::isDirectory(path_ + "/Contents");
  url_ = ps::io::createFileURL(path_, true);
  // Read once here and kept for the bundle's life.
  info_ = readInfoDictionary(supportDir() + "/Info.plist");
  // Only the main bundle gets a handle at construction.
  if (main_) handle_.store(ps::bundle::openProgram(), std::memory_order_release);
}

__CFBundle::~__CFBundle() {
  if (url_) CFRelease(url_);
  if (info_) CFRelease(info_);
  if (localInfo_) CFRelease(localInfo_);
}

CFStringRef __CFBundle::stringForKey(CFStringRef key) const {
  CFTypeRef v = info_ ? CFDictionaryGetValue(info_, key) : nullptr;
  // Values that are not strings count as absent; the string returned is not retained for the
  // caller.
  return v && CFGetTypeID(v) == CFStringGetTypeID() ? static_cast<CFStringRef>(v) : nullptr;
}

std::string __CFBundle::executablePath() const {
  // A path given at construction, the main bundle's program, wins outright.
  if (!executable_.empty()) return executable_;
  std::string name;
  if (CFStringRef exe = stringForKey(kCFBundleExecutableKey)) name = ps::utf8(exe).value_or("");
  // A missing name, or one containing a slash, gives way to the folder's name without extension:
  // for /x/Foo.app, Foo.
  if (name.empty() || name.find('/') != std::string::npos) name = withoutExtension(baseName(path_));
  if (name.empty()) return {};
  // /x/Foo.app gives /x/Foo.app/Contents/MacOS/Foo, or /x/Foo.app/Foo when flat.
  return flat_ ? path_ + "/" + name : path_ + "/Contents/MacOS/" + name;
}

CFStringRef __CFBundle::copyDescription() const {
  std::string d = "CFBundle " + path_;
  if (CFStringRef id = stringForKey(kCFBundleIdentifierKey)) d += " (" + ps::utf8(id).value_or("") + ")";
  d += codeLoaded() ? " (loaded)" : " (not loaded)";
  return ps::io::makeString(d);
}

namespace {
// The stand-in alloc gives: bundles are made by CFBundleCreate, one per folder, and
// initWithPath: answers that object in its place; nothing else may be sent to it.
class PSBundlePlaceholder final : public NSBundle {
 public:
  explicit PSBundlePlaceholder(const NSClass *cls) : NSBundle(cls) {}
};
}  // namespace

const NSClass *NSBundle::class_() {
  // alloc sent to NSBundle yields the placeholder, never a real bundle.
  static const NSClass *c = new NSClass("NSBundle", NSObject::class_(), kPSTypeIDBundle,
                                        [](const NSClass *cls) -> NSObject * { return new PSBundlePlaceholder(cls); });
  return c;
}

// ---- The table of bundles ----------------------------------------------------------------------

namespace {

// Bundles are keyed by fully resolved path, so different spellings of one folder share a bundle;
// inOrder keeps creation order for lookup by identifier, and lock guards both.
struct BundleTable {
  std::mutex lock;
  std::map<std::string, __CFBundle *> byRealPath;  // each entry holds one reference, for good
  std::vector<__CFBundle *> inOrder;
};

BundleTable &table() {
  static BundleTable *t = new BundleTable;  // immortal, like the bundles it holds
  return *t;
}

std::optional<std::string> realPath(const std::string &path) {
  char buf[PATH_MAX];
  // realpath resolves symbolic links, dot segments and relative paths; a path that does not exist
  // gives nullopt.
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// The bundle for a folder, made on first use; +1.
__CFBundle *bundleForPath(const std::string &path, bool isMain, const std::string &executable) {
  auto real = realPath(path);
  // Paths that do not exist or are not folders get no bundle.
  if (!real || !ps::bundle::isDirectory(*real)) return nullptr;
  BundleTable &t = table();
  // The lock is held through construction, so two threads asking for one folder at once get the
  // same bundle.
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.byRealPath.find(*real);
  if (it != t.byRealPath.end()) {
    // An existing bundle is returned with one more reference for the caller.
    it->second->retain();
    return it->second;
  }
  // The bundle keeps the path it was asked for, without dot segments; a relative path (from a
  // URL without a base) is taken as the folder it names now.
  std::string clean = *real;
  if (path.compare(0, 1, "/") == 0) {
    // Only absolute paths are normalized, and only lexically, so symbolic links in them keep their
    // names: "/a/./b/../c/" becomes "/a/c", and the loop below keeps a lone "/".
    clean = std::filesystem::path(path).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  }
  auto *b = new __CFBundle(clean, isMain, executable);
  t.byRealPath.emplace(*real, b);
  t.inOrder.push_back(b);
  // The table keeps the reference the bundle was made with; this one is the caller's.
  b->retain();
  return b;
}

std::string programPath() {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so one byte is kept for the terminator; failure or an
  // empty result gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

__CFBundle *makeMainBundle() {
  std::string exe = programPath();
  if (exe.empty()) return nullptr;
  // The folder is everything before the last slash; a program at the root, such as /x, gives an
  // empty folder, taken as /.
  std::string folder = exe.substr(0, exe.rfind('/'));
  if (folder.empty()) folder = "/";
  // X.app/Contents/MacOS/exe belongs to X.app; any other program to its own folder.
  static const char kMacOS[] = "/Contents/MacOS";
  std::string root = folder;
  // The strict size check keeps a folder that is exactly /Contents/MacOS from becoming an empty
  // root; /opt/X.app/Contents/MacOS gives /opt/X.app.
  if (folder.size() > sizeof kMacOS - 1 && folder.compare(folder.size() - (sizeof kMacOS - 1), std::string::npos, kMacOS) == 0)
    root = folder.substr(0, folder.size() - (sizeof kMacOS - 1));
  return bundleForPath(root, true, exe);
}

}  // namespace

// ---- C exports: bundles and their information -----------------------------------------------------

CFTypeID CFBundleGetTypeID(void) { return kPSTypeIDBundle; }

CFBundleRef CFBundleGetMainBundle(void) {
  PS_GUARD_BEGIN
  static __CFBundle *main = makeMainBundle();
  return main;
  PS_GUARD_END(nullptr)
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  if (!bundleURL || CFGetTypeID(bundleURL) != CFURLGetTypeID()) return nullptr;
  PS_GUARD_BEGIN
  auto path = ps::io::posixPath(bundleURL);
  if (!path) return nullptr;
  // The main bundle enters the table first, so that its folder always maps to it.
  CFBundleGetMainBundle();
  // Returns the bundle with a reference for the caller, made on the first request for its folder.
  return bundleForPath(*path, false, std::string());
  PS_GUARD_END(nullptr)
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  if (!bundleID) return nullptr;
  PS_GUARD_BEGIN
  CFBundleGetMainBundle();
  BundleTable &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // Bundles are searched in creation order and the first match wins, so the main bundle, entered
  // before any CFBundleCreate result, takes precedence over a later bundle with the same
  // identifier; no reference is added.
  for (__CFBundle *b : t.inOrder) {
    CFStringRef id = b->stringForKey(kCFBundleIdentifierKey);
    if (id && CFEqual(id, bundleID)) return b;
  }
  return nullptr;
  PS_GUARD_END(nullptr)
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  return b ? b->info() : nullptr;
}

CFDictionaryRef CFBundleGetLocalInfoDictionary(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return nullptr;
  PS_GUARD_BEGIN
  return b->localInfo();
  PS_GUARD_END(nullptr)
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b || !key) return nullptr;
  PS_GUARD_BEGIN
  if (CFDictionaryRef local = b->localInfo())
    if (CFTypeRef v = CFDictionaryGetValue(local, key)) return v;
  // Reached only when there is no local dictionary or it lacks the key, so a local value hides the
  // one from Info.plist.
  return CFDictionaryGetValue(b->info(), key);
  PS_GUARD_END(nullptr)
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  return b ? b->stringForKey(kCFBundleIdentifierKey) : nullptr;
}

CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  return b ? b->stringForKey(kCFBundleDevelopmentRegionKey) : nullptr;
}

namespace {

// "1.2.3b4" -> 0x01236004; 0 when the text does not parse.
UInt32 parseVersion(const std::string &v) {
  size_t i = 0;
  auto digits = [&](int maxDigits, unsigned &out) {
    size_t start = i;
    out = 0;
    // Stops after maxDigits digits; a further digit is then left unread and fails the parse later,
    // so "123" gives 0.
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && static_cast<int>(i - start) < maxDigits)
      out = out * 10 + static_cast<unsigned>(v[i++] - '0');
    return i > start;
  };
  // With no stage letter the version reads as final (0x80) with revision 0, so "1.2.3" gives
  // 0x01238000, above "1.2.3b4" at 0x01236004.
  unsigned major = 0, minor = 0, bug = 0, rev = 0, stage = 0x80;
  if (!digits(2, major)) return 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    // Minor and bug fix take one digit each: "1.10" reads minor 1, then meets '0' where a stage
    // letter must be, and gives 0.
    if (!digits(1, minor)) return 0;
    if (i < v.size() && v[i] == '.') {
      ++i;
      if (!digits(1, bug)) return 0;
    }
  }
  if (i < v.size()) {
    switch (v[i]) {
      case 'd': stage = 0x20; break;
      case 'a': stage = 0x40; break;
      case 'b': stage = 0x60; break;
      case 'f': stage = 0x80; break;
      default: return 0;
    }
    ++i;
    // "fc" is read as f, so "2.0fc3" gives stage 0x80 with revision 3.
    if (stage == 0x80 && i < v.size() && v[i] == 'c') ++i;
    // A stage letter needs a revision of one to three digits, at most 255.
    if (!digits(3, rev) || rev > 255) return 0;
    // A final candidate's revision counts; a plain release has none.
  }
  if (i != v.size()) return 0;
  // The major number is packed as two decimal digits in one byte: 12 becomes 0x12.
  unsigned bcdMajor = (major / 10) << 4 | (major % 10);
  // Layout from the top: major byte, minor and bug nibbles, stage, revision; for "1.2.3b4" that is
  // 0x01, 0x23, 0x60, 0x04.
  return static_cast<UInt32>(bcdMajor << 24 | (minor << 4 | bug) << 16 | stage << 8 | rev);
}

UInt32 fourCharCode(CFStringRef s, bool &ok) {
  ok = false;
  if (!s) return 0;
  char buf[8] = {};
  // The string must convert to MacRoman in at most seven bytes and be exactly four long; ok tells
  // a valid code from one that is 0.
  if (!CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingMacRoman) || strlen(buf) != 4) return 0;
  ok = true;
  // The first character becomes the most significant byte.
  return static_cast<UInt32>(static_cast<unsigned char>(buf[0])) << 24 |
         static_cast<UInt32>(static_cast<unsigned char>(buf[1])) << 16 |
         static_cast<UInt32>(static_cast<unsigned char>(buf[2])) << 8 | static_cast<unsigned char>(buf[3]);
}

UInt32 bigEndian32(const char *p) {
  return static_cast<UInt32>(static_cast<unsigned char>(p[0])) << 24 |
         static_cast<UInt32>(static_cast<unsigned char>(p[1])) << 16 |
         static_cast<UInt32>(static_cast<unsigned char>(p[2])) << 8 | static_cast<unsigned char>(p[3]);
}

}  // namespace

UInt32 CFBundleGetVersionNumber(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return 0;
  PS_GUARD_BEGIN
  CFStringRef v = b->stringForKey(kCFBundleVersionKey);
  auto text = ps::utf8(v);
  // A missing version, one that is not a string, or one that fails to parse gives 0.
  return text ? parseVersion(*text) : 0;
  PS_GUARD_END(0)
}

void CFBundleGetPackageInfo(CFBundleRef bundle, UInt32 *packageType, UInt32 *packageCreator) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return;
  PS_GUARD_BEGIN
  bool typeOK = false, creatorOK = false;
  UInt32 type = fourCharCode(b->stringForKey(CFSTR("CFBundlePackageType")), typeOK);
  UInt32 creator = fourCharCode(b->stringForKey(CFSTR("CFBundleSignature")), creatorOK);
  // PkgInfo is read only when a key is missing or not four characters; its first four bytes give
  // the type and the next four the creator, and a file shorter than eight bytes is ignored.
  if (!typeOK || !creatorOK) {
    std::string pkg;
    if (ps::readFile(b->supportDir() + "/PkgInfo", pkg) == 0 && pkg.size() >= 8) {
      if (!typeOK) type = bigEndian32(pkg.data()), typeOK = true;
      if (!creatorOK) creator = bigEndian32(pkg.data() + 4), creatorOK = true;
    }
  }
  // Last resort: the type follows the folder's extension, and the creator falls back to the code
  // noted beside it.
  if (!typeOK) {
    std::string ext = extensionOf(baseName(b->path()));
    type = ext == "app" ? 0x4150504CU /* APPL */ : ext == "framework" ? 0x464D574BU /* FMWK */ : 0x424E444CU /* BNDL */;
  }
  if (!creatorOK) creator = 0x3F3F3F3FU; /* ???? */
  // Either output pointer may be null.
  if (packageType) *packageType = type;
  if (packageCreator) *packageCreator = creator;
  PS_GUARD_END_VOID
}

// ---- C exports: locations ----------------------------------------------------------------------

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  // The URL made at construction, retained for the caller; null if it could not be made.
  return b && b->url() ? static_cast<CFURLRef>(CFRetain(b->url())) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return nullptr;
  PS_GUARD_BEGIN
  std::string exe = b->executablePath();
  struct stat st;
  // Only an existing regular file, reached through any symbolic links, counts as the executable.
  if (exe.empty() || stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return ps::io::createFileURL(exe, false);
  PS_GUARD_END(nullptr)
}

namespace {

CFURLRef copyDirURL(CFBundleRef bundle, const char *relative) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return nullptr;
  PS_GUARD_BEGIN
  std::string dir = b->supportDir();
  // An empty relative part names the support folder itself.
  if (*relative) dir += std::string("/") + relative;
  return ps::io::createFileURL(dir, true);
  PS_GUARD_END(nullptr)
}

}  // namespace

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  // A flat bundle's resources are in its support folder itself; other bundles keep them in
  // Resources beneath it.
  return copyDirURL(bundle, b && b->isFlat() ? "" : "Resources");
}

CFURLRef CFBundleCopySupportFilesDirectoryURL(CFBundleRef bundle) { return copyDirURL(bundle, ""); }
CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle) { return copyDirURL(bundle, "PlugIns"); }
CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef bundle) { return copyDirURL(bundle, "Frameworks"); }
