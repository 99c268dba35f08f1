// LaunchServices.cpp: item information, kind strings and the application lookups (by creator,
// identifier or name; by the documents and URL schemes applications claim), computed from the
// file system, Finder information and bundles' information property lists.
#include "FSCatalog.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <strings.h>

using namespace cs;

namespace {

constexpr OSType kUnknownCode = 0x3F3F3F3F;         // '????'
constexpr size_t kMaxInfoPlist = 4u << 20;
constexpr int kMaxSearchDepth = 64;

constexpr LSItemInfoFlags kBasicFlags = kLSItemInfoIsPlainFile | kLSItemInfoIsPackage | kLSItemInfoIsApplication |
                                        kLSItemInfoIsContainer | kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink |
                                        kLSItemInfoIsInvisible | kLSItemInfoIsVolume;
constexpr LSItemInfoFlags kAppTypeFlags = kLSItemInfoIsNativeApp | kLSItemInfoIsClassicApp |
                                          kLSItemInfoAppPrefersNative | kLSItemInfoAppPrefersClassic |
                                          kLSItemInfoAppIsScriptable;

// Extensions that make a folder a package.
const char *const kBundleExtensions[] = {"app",  "bundle", "framework", "plugin", "kext",   "pkg",   "mpkg",
                                         "component", "prefPane", "saver", "wdgt", "rtfd", "nib", "xpc"};

std::string extensionOf(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

bool hasBundleExtension(const std::string &ext) {
  for (const char *e : kBundleExtensions)
    if (strcasecmp(e, ext.c_str()) == 0) return true;
  return false;
}

// A four-character code from a string of exactly four MacRoman characters.
bool codeFromString(CFTypeRef value, OSType *out) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return false;
  char buf[8];
  if (!CFStringGetCString(static_cast<CFStringRef>(value), buf, sizeof buf, kCFStringEncodingMacRoman) || strlen(buf) != 4)
    return false;
  *out = (OSType(uint8_t(buf[0])) << 24) | (OSType(uint8_t(buf[1])) << 16) | (OSType(uint8_t(buf[2])) << 8) | uint8_t(buf[3]);
  return true;
}

// What a bundle's Contents/Info.plist and Contents/PkgInfo say.
struct BundleInfo {
  bool hasInfoPlist = false;
  bool hasType = false, hasCreator = false;
  OSType type = 0, creator = 0;
  std::string identifier;
  ps::CFRef<CFStringRef> iconFile;
  bool scriptable = false;
  ps::CFRef<CFArrayRef> documentTypes, urlTypes;  // CFBundleDocumentTypes, CFBundleURLTypes
};

ps::CFRef<CFArrayRef> arrayFor(CFDictionaryRef dict, CFStringRef key) {
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (!v || CFGetTypeID(v) != CFArrayGetTypeID()) return {};
  return ps::CFRef<CFArrayRef>::retain(static_cast<CFArrayRef>(v));
}

BundleInfo readBundleInfo(const std::string &bundle) {
  BundleInfo info;
  std::string bytes;
  std::string plist = joinPath(bundle, "Contents/Info.plist");
  struct stat st;
  info.hasInfoPlist = stat(plist.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (info.hasInfoPlist && ps::readFile(plist, bytes, kMaxInfoPlist) == 0) {
    ps::CFRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
    ps::CFRef<CFPropertyListRef> root(
        data ? CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr) : nullptr);
    if (root && CFGetTypeID(root) == CFDictionaryGetTypeID()) {
      auto dict = static_cast<CFDictionaryRef>(root.get());
      info.hasType = codeFromString(CFDictionaryGetValue(dict, CFSTR("CFBundlePackageType")), &info.type);
      info.hasCreator = codeFromString(CFDictionaryGetValue(dict, CFSTR("CFBundleSignature")), &info.creator);
      CFTypeRef id = CFDictionaryGetValue(dict, CFSTR("CFBundleIdentifier"));
      if (id && CFGetTypeID(id) == CFStringGetTypeID()) info.identifier = ps::utf8(static_cast<CFStringRef>(id)).value_or("");
      CFTypeRef icon = CFDictionaryGetValue(dict, CFSTR("CFBundleIconFile"));
      if (icon && CFGetTypeID(icon) == CFStringGetTypeID())
        info.iconFile = ps::CFRef<CFStringRef>::retain(static_cast<CFStringRef>(icon));
      CFTypeRef script = CFDictionaryGetValue(dict, CFSTR("NSAppleScriptEnabled"));
      if (script && CFGetTypeID(script) == CFBooleanGetTypeID())
        info.scriptable = CFBooleanGetValue(static_cast<CFBooleanRef>(script));
      info.documentTypes = arrayFor(dict, CFSTR("CFBundleDocumentTypes"));
      info.urlTypes = arrayFor(dict, CFSTR("CFBundleURLTypes"));
    }
  }
  if (!info.hasType || !info.hasCreator) {
    // PkgInfo: eight bytes, the package type then the creator.
    if (ps::readFile(joinPath(bundle, "Contents/PkgInfo"), bytes, 64) == 0 && bytes.size() >= 8) {
      const auto *code = reinterpret_cast<const uint8_t *>(bytes.data());
      if (!info.hasType) info.type = getBE32(code), info.hasType = true;
      if (!info.hasCreator) info.creator = getBE32(code + 4), info.hasCreator = true;
    }
  }
  return info;
}

bool isPackageFolder(const std::string &path, const std::string &ext, UInt16 finderFlags) {
  if (hasBundleExtension(ext) || (finderFlags & kHasBundle)) return true;
  struct stat st;
  return stat(joinPath(path, "Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Everything Launch Services can say about an item.
struct Facts {
  LSItemInfoFlags flags = 0;
  OSType type = 0, creator = 0;
  std::string extension;
  ps::CFRef<CFStringRef> iconFile;
};

Facts factsOf(const Item &item) {
  Facts f;
  const ItemStat &st = item.st;
  std::string name = item.isVolumeRoot() ? volumeName(item) : leafName(item.path);
  appledouble::Sidecar sidecar;
  appledouble::load(sidecarOf(item), &sidecar, false);
  uint8_t info[16], ext[16];
  finderInfoOf(item, sidecar, info, ext);
  FileInfo fi;
  memcpy(&fi, info, sizeof fi);
  UInt16 finderFlags = fi.finderFlags;
  f.extension = item.isVolumeRoot() ? "" : extensionOf(name);

  if (st.isDir()) {
    f.flags |= kLSItemInfoIsContainer;
    if (item.isVolumeRoot()) {
      f.flags |= kLSItemInfoIsVolume;
      f.type = fourcc("disk");
      f.creator = fourcc("MACS");
    } else if (isPackageFolder(item.path, f.extension, finderFlags)) {
      f.flags |= kLSItemInfoIsPackage;
      BundleInfo b = readBundleInfo(item.path);
      bool app = strcasecmp(f.extension.c_str(), "app") == 0 || (b.hasType && b.type == fourcc("APPL"));
      if (app) {
        f.flags |= kLSItemInfoIsApplication | kLSItemInfoIsNativeApp;
        if (b.scriptable) f.flags |= kLSItemInfoAppIsScriptable;
        f.iconFile = b.iconFile;
      }
      f.type = b.hasType ? b.type : app ? fourcc("APPL") : fourcc("BNDL");
      f.creator = b.hasCreator ? b.creator : kUnknownCode;
    } else {
      f.type = fourcc("fold");
      f.creator = fourcc("MACS");
    }
  } else {
    f.flags |= kLSItemInfoIsPlainFile;
    f.type = fi.fileType;
    f.creator = fi.fileCreator;
    if (fi.fileType == fourcc("APPL")) f.flags |= kLSItemInfoIsApplication | kLSItemInfoIsNativeApp;
  }
  if (st.isLink()) f.flags |= kLSItemInfoIsSymlink | kLSItemInfoIsAliasFile;
  if (finderFlags & kIsAlias) f.flags |= kLSItemInfoIsAliasFile;
  if ((!name.empty() && name[0] == '.' && !item.isVolumeRoot()) || (finderFlags & kIsInvisible))
    f.flags |= kLSItemInfoIsInvisible;
  if (finderFlags & ps::kFinderFlagExtensionHidden) f.flags |= kLSItemInfoExtensionIsHidden;
  return f;
}

OSStatus copyItemInfo(const Item &item, LSRequestedInfo which, LSItemInfoRecord *out) {
  Facts f = factsOf(item);
  LSItemInfoRecord r = {};
  LSItemInfoFlags allowed = 0;
  if (which & kLSRequestAllFlags) allowed = ~LSItemInfoFlags(0);
  if (which & kLSRequestBasicFlagsOnly) allowed |= kBasicFlags;
  if (which & kLSRequestAppTypeFlags) allowed |= kAppTypeFlags;
  if (which & kLSRequestExtensionFlagsOnly) allowed |= kLSItemInfoExtensionIsHidden;
  r.flags = f.flags & allowed;
  if (which & kLSRequestTypeCreator) {
    r.filetype = f.type;
    r.creator = f.creator;
  }
  if ((which & kLSRequestExtension) && !f.extension.empty())
    r.extension = CFStringCreateWithCString(nullptr, f.extension.c_str(), kCFStringEncodingUTF8);
  if (which & kLSRequestIconAndKind) {
    r.iconFileName = f.iconFile.release();
    r.kindID = kLSUnknownKindID;
  }
  *out = r;
  return noErr;
}

struct KindRule {
  const char *extension;
  const char *kind;
};
const KindRule kKinds[] = {
    {"txt", "Plain text document"}, {"rtf", "Rich Text Format (RTF) document"}, {"html", "HTML document"},
    {"htm", "HTML document"},       {"pdf", "PDF Document"},                    {"png", "PNG image"},
    {"jpg", "JPEG image"},          {"jpeg", "JPEG image"},                     {"plist", "Property List"},
    {"xml", "XML document"},        {"zip", "ZIP archive"},                     {"dmg", "Disk Image"},
};

std::string kindOf(const Item &item) {
  Facts f = factsOf(item);
  if (f.flags & kLSItemInfoIsVolume) return "Volume";
  if (f.flags & kLSItemInfoIsApplication) return "Application";
  if (f.flags & kLSItemInfoIsAliasFile) return "Alias";
  if (f.flags & kLSItemInfoIsPackage) return f.extension.empty() ? "Package" : f.extension + " package";
  if (f.flags & kLSItemInfoIsContainer) return "Folder";
  for (const KindRule &k : kKinds)
    if (strcasecmp(k.extension, f.extension.c_str()) == 0) return k.kind;
  if (f.extension.empty() && (item.st.mode & 0111)) return "Unix Executable File";
  return "Document";
}

OSStatus itemForURL(CFURLRef url, Item *item) {
  if (!url) return paramErr;
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return fnfErr;
  return resolveRef(&ref, item);
}

// The application search.
struct Criteria {
  OSType creator = 0;
  std::string bundleID, name;
};

bool nameMatches(const std::string &leaf, const std::string &name) {
  if (strcasecmp(leaf.c_str(), name.c_str()) == 0) return true;
  return strcasecmp(leaf.c_str(), (name + ".app").c_str()) == 0;
}

// An item met by the search, not entered in the reference table (only the answer is). A mount
// point inside an Applications folder counts as an ordinary folder here.
bool looseItem(const std::string &path, Item *item) {
  item->path = path;
  item->volumeRoot.clear();
  return statItem(path, &item->st) == noErr;
}

// True when the item at path (lstat'ed as st) is an application meeting the criteria.
bool isWantedApplication(const std::string &path, const struct stat &st, const Criteria &c) {
  std::string leaf = leafName(path);
  if (!c.name.empty() && !nameMatches(leaf, c.name)) return false;
  Item item;
  if (!looseItem(path, &item)) return false;
  Facts f = factsOf(item);
  if (!(f.flags & kLSItemInfoIsApplication)) return false;
  if (c.creator && f.creator != c.creator) return false;
  if (!c.bundleID.empty()) {
    if (!S_ISDIR(st.st_mode)) return false;
    BundleInfo b = readBundleInfo(path);
    if (strcasecmp(b.identifier.c_str(), c.bundleID.c_str()) != 0) return false;
  }
  return true;
}

// Called for every package folder (package true) and every regular file an application
// search meets; true ends the search.
using AppVisitor = std::function<bool(const std::string &path, const struct stat &st, bool package)>;

// Depth-first, in name order; packages are not searched inside, nor invisible items and
// symbolic links (which could lead in circles).
bool walkFolder(const std::string &dir, int depth, std::set<std::pair<dev_t, ino_t>> *seen, const AppVisitor &visit) {
  if (depth > kMaxSearchDepth) return false;
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = joinPath(dir, n);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!seen->insert({st.st_dev, st.st_ino}).second) continue;
      UInt16 flags = 0;
      Item item;
      if (looseItem(path, &item)) flags = finderFlagsOf(item);
      if (isPackageFolder(path, extensionOf(n), flags)) {
        if (visit(path, st, true)) return true;
        continue;
      }
      if (walkFolder(path, depth + 1, seen, visit)) return true;
    } else if (S_ISREG(st.st_mode) && visit(path, st, false)) {
      return true;
    }
  }
  return false;
}

// The Applications folders of the user, local and system domains, in that order; true when
// the visitor ended the search.
bool walkApplications(const AppVisitor &visit) {
  const FSVolumeRefNum domains[] = {kUserDomain, kLocalDomain, kSystemDomain};
  std::set<std::pair<dev_t, ino_t>> seen;
  for (FSVolumeRefNum domain : domains) {
    FSRef folder;
    UInt8 path[PATH_MAX + 1];
    if (FSFindFolder(domain, kApplicationsFolderType, kDontCreateFolder, &folder) != noErr) continue;
    if (FSRefMakePath(&folder, path, sizeof path) != noErr) continue;
    if (walkFolder(reinterpret_cast<const char *>(path), 0, &seen, visit)) return true;
  }
  return false;
}

// The answer of a lookup: the application's reference and/or URL.
OSStatus answerApplication(const std::string &path, FSRef *outAppRef, CFURLRef *outAppURL) {
  FSRef ref;
  if (itemAtPath(path, nullptr, &ref) != noErr) return kLSApplicationNotFoundErr;
  if (outAppURL) {
    *outAppURL = CFURLCreateFromFSRef(nullptr, &ref);
    if (!*outAppURL) return kLSApplicationNotFoundErr;
  }
  if (outAppRef) *outAppRef = ref;
  return noErr;
}

// ---- Claims -----------------------------------------------------------------------------

// One entry of CFBundleDocumentTypes or CFBundleURLTypes.
struct Claim {
  std::vector<std::string> names;  // extensions, or URL schemes
  std::vector<OSType> types;
  bool anyName = false, anyType = false;
  LSRolesMask role = kLSRolesEditor;
};

LSRolesMask roleOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return kLSRolesEditor;
  std::string r = ps::utf8(static_cast<CFStringRef>(value)).value_or("");
  if (r == "Viewer") return kLSRolesViewer;
  if (r == "Editor") return kLSRolesEditor;
  if (r == "Shell") return kLSRolesShell;
  return kLSRolesNone;  // "None", or a role this system does not know: claims nothing it can open
}

std::vector<std::string> stringsOf(CFDictionaryRef dict, CFStringRef key) {
  std::vector<std::string> out;
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (!v || CFGetTypeID(v) != CFArrayGetTypeID()) return out;
  auto array = static_cast<CFArrayRef>(v);
  for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) {
    CFTypeRef e = CFArrayGetValueAtIndex(array, i);
    if (e && CFGetTypeID(e) == CFStringGetTypeID())
      if (auto s = ps::utf8(static_cast<CFStringRef>(e)); s && !s->empty()) out.push_back(*s);
  }
  return out;
}

std::vector<Claim> claimsOf(CFArrayRef entries, bool urlTypes) {
  std::vector<Claim> out;
  if (!entries) return out;
  for (CFIndex i = 0, n = CFArrayGetCount(entries); i < n; ++i) {
    CFTypeRef e = CFArrayGetValueAtIndex(entries, i);
    if (!e || CFGetTypeID(e) != CFDictionaryGetTypeID()) continue;
    auto dict = static_cast<CFDictionaryRef>(e);
    Claim c;
    c.role = roleOf(CFDictionaryGetValue(dict, CFSTR("CFBundleTypeRole")));
    if (urlTypes) {
      c.names = stringsOf(dict, CFSTR("CFBundleURLSchemes"));
    } else {
      for (std::string &ext : stringsOf(dict, CFSTR("CFBundleTypeExtensions"))) {
        if (ext == "*") c.anyName = true;
        else c.names.push_back(std::move(ext));
      }
      for (const std::string &t : stringsOf(dict, CFSTR("CFBundleTypeOSTypes"))) {
        ps::CFRef<CFStringRef> code(CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingUTF8));
        OSType type;
        if (t == "****") c.anyType = true;
        else if (codeFromString(code.get(), &type)) c.types.push_back(type);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

// What an item or URL is, for matching against claims.
struct Wanted {
  bool url = false;     // a URL scheme (name), not an item
  std::string name;     // the item's extension, or the URL's scheme
  OSType type = 0;      // the item's file type (0: none)
  bool plainFile = false;
};

enum class Strength { kNone, kWildcard, kSpecific };

Strength claimStrength(const Claim &c, const Wanted &w) {
  for (const std::string &n : c.names)
    if (!w.name.empty() && strcasecmp(n.c_str(), w.name.c_str()) == 0) return Strength::kSpecific;
  if (!w.url) {
    if (w.type != 0 && w.type != kUnknownCode && std::find(c.types.begin(), c.types.end(), w.type) != c.types.end())
      return Strength::kSpecific;
    if (w.plainFile && (c.anyName || c.anyType)) return Strength::kWildcard;
  }
  return Strength::kNone;
}

// The first application, in search order, whose claims take the item or URL at the
// strongest level any application reaches; empty when none does.
std::string applicationClaiming(const Wanted &w, LSRolesMask roles) {
  std::string specific, wildcard;
  walkApplications([&](const std::string &path, const struct stat &, bool package) {
    if (!package) return false;  // only bundles claim documents
    Item item;
    if (!looseItem(path, &item) || !(factsOf(item).flags & kLSItemInfoIsApplication)) return false;
    BundleInfo b = readBundleInfo(path);
    Strength best = Strength::kNone;
    for (const Claim &c : claimsOf(w.url ? b.urlTypes.get() : b.documentTypes.get(), w.url)) {
      if (!(c.role & roles)) continue;
      best = std::max(best, claimStrength(c, w));
    }
    if (best == Strength::kSpecific) {
      specific = path;
      return true;  // nothing can beat it
    }
    if (best == Strength::kWildcard && wildcard.empty()) wildcard = path;
    return false;
  });
  return specific.empty() ? wildcard : specific;
}

OSStatus applicationForItem(const Item &given, LSRolesMask roles, FSRef *outAppRef, CFURLRef *outAppURL) {
  Item item = given;
  if (item.st.isLink()) {
    std::string target;
    if (canonicalPath(item.path.c_str(), true, &target) != noErr || !looseItem(target, &item)) return fnfErr;
  }
  Facts f = factsOf(item);
  if (f.flags & kLSItemInfoIsApplication) return answerApplication(item.path, outAppRef, outAppURL);
  Wanted w;
  w.name = f.extension;
  w.type = f.type;
  w.plainFile = !(f.flags & kLSItemInfoIsContainer);
  std::string app = applicationClaiming(w, roles);
  if (app.empty()) return kLSApplicationNotFoundErr;
  return answerApplication(app, outAppRef, outAppURL);
}

}  // namespace

extern "C" {

OSStatus LSCopyItemInfoForRef(const FSRef *inItemRef, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo) {
  PS_GUARD_BEGIN
  if (!inItemRef || !outItemInfo) return paramErr;
  Item item;
  OSErr err = resolveRef(inItemRef, &item);
  if (err != noErr) return err;
  return copyItemInfo(item, inWhichInfo, outItemInfo);
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo) {
  PS_GUARD_BEGIN
  if (!inURL || !outItemInfo) return paramErr;
  Item item;
  OSStatus err = itemForURL(inURL, &item);
  if (err != noErr) return err;
  return copyItemInfo(item, inWhichInfo, outItemInfo);
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSCopyKindStringForRef(const FSRef *inFSRef, CFStringRef *outKindString) {
  PS_GUARD_BEGIN
  if (!inFSRef || !outKindString) return paramErr;
  Item item;
  OSErr err = resolveRef(inFSRef, &item);
  if (err != noErr) return err;
  CFStringRef s = CFStringCreateWithCString(nullptr, kindOf(item).c_str(), kCFStringEncodingUTF8);
  if (!s) return kLSUnknownErr;
  *outKindString = s;
  return noErr;
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSCopyKindStringForURL(CFURLRef inURL, CFStringRef *outKindString) {
  PS_GUARD_BEGIN
  if (!inURL || !outKindString) return paramErr;
  FSRef ref;
  if (!CFURLGetFSRef(inURL, &ref)) return fnfErr;
  return LSCopyKindStringForRef(&ref, outKindString);
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName, FSRef *outAppRef,
                                  CFURLRef *outAppURL) {
  PS_GUARD_BEGIN
  if (inCreator == kLSUnknownCreator && !inBundleID && !inName) return paramErr;
  if (!outAppRef && !outAppURL) return paramErr;
  Criteria c;
  c.creator = inCreator;
  c.bundleID = ps::utf8(inBundleID).value_or("");
  c.name = ps::utf8(inName).value_or("");
  if ((inBundleID && c.bundleID.empty()) || (inName && c.name.empty())) return kLSApplicationNotFoundErr;

  std::string found;
  walkApplications([&](const std::string &path, const struct stat &st, bool package) {
    if (!package && !c.bundleID.empty()) return false;  // only bundles have identifiers
    if (!isWantedApplication(path, st, c)) return false;
    found = path;
    return true;
  });
  if (found.empty()) return kLSApplicationNotFoundErr;
  return answerApplication(found, outAppRef, outAppURL);
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSGetApplicationForItem(const FSRef *inItemRef, LSRolesMask inRoleMask, FSRef *outAppRef, CFURLRef *outAppURL) {
  PS_GUARD_BEGIN
  if (!inItemRef || (!outAppRef && !outAppURL)) return paramErr;
  Item item;
  OSErr err = resolveRef(inItemRef, &item);
  if (err != noErr) return err;
  return applicationForItem(item, inRoleMask, outAppRef, outAppURL);
  PS_GUARD_END(kLSUnknownErr)
}

OSStatus LSGetApplicationForURL(CFURLRef inURL, LSRolesMask inRoleMask, FSRef *outAppRef, CFURLRef *outAppURL) {
  PS_GUARD_BEGIN
  if (!inURL || CFGetTypeID(inURL) != CFURLGetTypeID() || (!outAppRef && !outAppURL)) return paramErr;
  if (ps::fsPath(inURL)) {
    Item item;
    OSStatus err = itemForURL(inURL, &item);
    if (err != noErr) return err;
    return applicationForItem(item, inRoleMask, outAppRef, outAppURL);
  }
  ps::CFRef<CFStringRef> scheme(CFURLCopyScheme(inURL));
  Wanted w;
  w.url = true;
  w.name = ps::utf8(scheme.get()).value_or("");
  if (w.name.empty()) return kLSApplicationNotFoundErr;
  std::string app = applicationClaiming(w, inRoleMask);
  if (app.empty()) return kLSApplicationNotFoundErr;
  return answerApplication(app, outAppRef, outAppURL);
  PS_GUARD_END(kLSUnknownErr)
}

}  // extern "C"
