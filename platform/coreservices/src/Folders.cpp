// Folders.cpp: FSFindFolder and FindFolder: a table from (domain, folder type) to a folder
// under the domain's root, every root relocatable through the environment.
#include "FSNodes.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace cs;

namespace {

enum Domain : uint8_t { kUser = 1, kLocal = 2, kSystem = 4, kNetwork = 8 };
constexpr uint8_t kAll = kUser | kLocal | kSystem | kNetwork;

// Where a folder lies relative to its domain's root.
enum class Base { kDomain, kTemporary, kVolumeRoot };

struct FolderRule {
  OSType type;
  uint8_t domains;  // the domains that have the folder
  Base base;
  const char *relative;
};

const FolderRule kRules[] = {
    {kPreferencesFolderType, kAll, Base::kDomain, "Library/Preferences"},
    {kApplicationsFolderType, kAll, Base::kDomain, "Applications"},
    {kApplicationSupportFolderType, kAll, Base::kDomain, "Library/Application Support"},
    {kCachedDataFolderType, kAll, Base::kDomain, "Library/Caches"},
    {kExtensionFolderType, kLocal | kSystem | kNetwork, Base::kDomain, "Library/Extensions"},
    {kDomainLibraryFolderType, kAll, Base::kDomain, "Library"},
    {kFontsFolderType, kAll, Base::kDomain, "Library/Fonts"},
    {kFrameworksFolderType, kAll, Base::kDomain, "Library/Frameworks"},
    {kDesktopFolderType, kUser, Base::kDomain, "Desktop"},
    {kDocumentsFolderType, kUser, Base::kDomain, "Documents"},
    {kCurrentUserFolderType, kUser, Base::kDomain, ""},
    {kDomainTopLevelFolderType, kAll, Base::kDomain, ""},
    {kTemporaryFolderType, kUser | kLocal | kSystem, Base::kTemporary, ""},
    {fourcc("utmp"), kUser | kLocal | kSystem, Base::kTemporary, ""},  // temporary items
    {kVolumeRootFolderType, kUser | kLocal | kSystem, Base::kVolumeRoot, ""},
};

std::string envOr(const char *name, const char *fallback) {
  const char *v = getenv(name);
  if (v && *v) return v;
  return fallback ? fallback : "";
}

std::string homeFolder() {
  const char *h = getenv("HOME");
  if (h && *h) return h;
  struct passwd pw, *result = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir) return result->pw_dir;
  return "";
}

bool domainOf(FSVolumeRefNum vRefNum, Domain *out) {
  switch (vRefNum) {
    case kUserDomain:
    case kOnAppropriateDisk:
    case kOnSystemDisk: *out = kUser; return true;
    case kLocalDomain: *out = kLocal; return true;
    case kSystemDomain: *out = kSystem; return true;
    case kNetworkDomain: *out = kNetwork; return true;
    default: break;
  }
  // A volume of this process's table stands for the domain of the folders a program uses.
  Item root;
  if (volumeRoot(vRefNum, &root) == noErr) {
    *out = kUser;
    return true;
  }
  return false;
}

std::string domainRoot(Domain d) {
  switch (d) {
    case kUser: return homeFolder();
    case kLocal: return envOr("PLATFORM_LOCAL_DOMAIN", "/var/lib/platform-local");
    case kSystem: return envOr("PLATFORM_SYSTEM_DOMAIN", "/usr/share/platform-system");
    case kNetwork: return envOr("PLATFORM_NETWORK_DOMAIN", nullptr);  // no network domain unless configured
  }
  return "";
}

// mkdir -p: creates every missing folder of an absolute path. mode < 0 leaves the new
// folders to the umask (a user's own folders); otherwise each new folder gets exactly that
// mode (the folders of machine-wide domains are 0755: others must be able to read them and
// must never be able to write them, whatever the umask of the process that made them).
OSErr makeFolders(const std::string &path, int mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? OSErr(noErr) : OSErr(dirNFErr);
  if (path != "/" && !path.empty()) {
    OSErr err = makeFolders(parentPath(path), mode);
    if (err != noErr) return err;
  }
  if (mkdir(path.c_str(), mode < 0 ? 0777 : static_cast<mode_t>(mode)) != 0) {
    if (errno != EEXIST) return errnoToOSErr(errno);
  } else if (mode >= 0) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      (void)fchmod(fd, static_cast<mode_t>(mode));
      close(fd);
    }
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  return noErr;
}

OSErr findFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, Item *out) {
  Domain domain;
  if (!domainOf(vRefNum, &domain)) return fnfErr;
  const FolderRule *rule = nullptr;
  for (const FolderRule &r : kRules)
    if (r.type == folderType && (r.domains & domain)) rule = &r;
  if (!rule) return fnfErr;

  std::string root = domainRoot(domain);
  if (root.empty()) return fnfErr;
  std::string path;
  switch (rule->base) {
    case Base::kDomain: path = *rule->relative ? joinPath(root, rule->relative) : root; break;
    case Base::kTemporary: path = envOr("TMPDIR", "/tmp"); break;
    case Base::kVolumeRoot: {
      std::string canonical;
      Item item;
      OSErr err = canonicalPath(root.c_str(), true, &canonical);
      if (err == noErr) err = itemAtPath(canonical, &item, nullptr);
      if (err != noErr) return fnfErr;
      path = item.volumeRoot;
      break;
    }
  }
  if (path[0] != '/') {
    // A relative setting counts from the working directory.
    std::string canonical;
    if (canonicalPath(".", true, &canonical) != noErr) return fnfErr;
    path = joinPath(canonical, path);
  }
  if (createFolder) {
    OSErr err = makeFolders(path, domain == kUser || rule->base != Base::kDomain ? -1 : 0755);
    if (err != noErr) return err;
  }
  std::string canonical;
  OSErr err = canonicalPath(path.c_str(), true, &canonical);
  if (err != noErr) return err == dirNFErr ? OSErr(dirNFErr) : OSErr(fnfErr);
  err = itemAtPath(canonical, out, nullptr);
  if (err != noErr) return err;
  if (!out->st.isDir()) return dirNFErr;
  return noErr;
}

}  // namespace

extern "C" {

OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef) {
  PS_GUARD_BEGIN
  if (!foundRef) return paramErr;
  Item item;
  OSErr err = findFolder(vRefNum, folderType, createFolder, &item);
  if (err != noErr) return err;
  makeRef(item, foundRef);
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16 *foundVRefNum, SInt32 *foundDirID) {
  PS_GUARD_BEGIN
  if (!foundVRefNum || !foundDirID) return paramErr;
  Item item;
  OSErr err = findFolder(vRefNum, folderType, createFolder, &item);
  if (err != noErr) return err;
  *foundVRefNum = item.vRefNum;
  *foundDirID = SInt32(item.nodeID());
  return noErr;
  PS_GUARD_END(ioErr)
}

}  // extern "C"
