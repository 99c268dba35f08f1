// FSRef.cpp: the File Manager's exported calls: references, catalog information, FSSpec,
// creating, renaming, moving and deleting items, with their sidecars.
#include "FSCatalog.hpp"
#include "FSSpec.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

using namespace cs;

namespace {

// Resolves the parent reference, requires it to be a folder, and joins the converted POSIX name
// onto its canonical path; the child itself is not checked, so callers that create an item and
// callers that look one up share it.
OSErr childOf(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name, Item *parent,
              std::string *path) {
  OSErr err = resolveRef(parentRef, parent);
  if (err != noErr) return err;
  if (!parent->st.isDir()) return errFSNotAFolder;
  std::string posix;
  err = posixNameFromUnicode(nameLength, name, &posix);
  if (err != noErr) return err;
  *path = joinPath(parent->path, posix);
  return noErr;
}

// Moves an item's sidecar along with it (after the item itself moved from `from` to `to`).
void carrySidecar(const std::string &fromSidecar, const std::string &toSidecar) {
  // A source without a valid sidecar is never renamed or copied, so an unrelated file that merely
  // has a sidecar's name stays where it is.
  appledouble::Sidecar s;
  if (appledouble::load(fromSidecar, &s, false) == appledouble::State::kValid) {
    if (rename(fromSidecar.c_str(), toSidecar.c_str()) == 0) return;
    // Across file systems the sidecar is rewritten where the item now is.
    if (appledouble::load(fromSidecar, &s, true) == appledouble::State::kValid && appledouble::store(toSidecar, s) == noErr)
      unlink(fromSidecar.c_str());
    return;
  }
  // The item had no sidecar, so any sidecar already at the new name belonged to a vanished item
  // and would otherwise lend its Finder information to the moved one.
  removeStaleSidecar(toSidecar);
}

// rename() that refuses to replace an existing item.
int renameNoReplace(const std::string &from, const std::string &to) {
  // Failures other than a missing flag, such as EEXIST for a taken name, return -1 with errno kept
  // for errnoToOSErr in the caller.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check first (a race here can only replace an item that
  // appeared in the same instant).
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// Runs after the item exists on disk: records it, applies the requested catalog information, and
// builds the FSSpec. Any failure removes the new item and its valid sidecar so the call leaves
// nothing behind. Outputs are written only after every step succeeded.
OSErr finishCreate(const std::string &path, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                   FSRef *newRef, FSSpec *newSpec, UInt32 *newDirID) {
  Item item;
  OSErr err = itemAtPath(path, &item, nullptr);
  if (err == noErr && whichInfo) err = setCatalogInfo(item, whichInfo, *catalogInfo);
  // Reading the item again makes the returned reference and node ID carry the stat values that
  // setCatalogInfo just changed.
  if (err == noErr && whichInfo) err = itemAtPath(path, &item, nullptr);  // dates and modes changed
  FSSpec spec;
  if (err == noErr && newSpec) err = specFor(item, &spec);
  if (err != noErr) {
    appledouble::Sidecar s;
    // Only a valid sidecar is unlinked, so a plain file that happens to have the sidecar's name
    // survives the cleanup.
    if (appledouble::load(sidecarOf(item), &s, false) == appledouble::State::kValid) unlink(sidecarOf(item).c_str());
    if (item.st.isDir())
      rmdir(path.c_str());
    else
      unlink(path.c_str());
    return err;
  }
  if (newRef) makeRef(item, newRef);
  if (newSpec) *newSpec = spec;
  if (newDirID) *newDirID = item.nodeID();
  return noErr;
}

}  // namespace

extern "C" {

// Only the do-not-follow bit is accepted; any other option bit yields paramErr. Without that bit,
// canonicalPath follows a final symbolic link.
OSStatus FSPathMakeRefWithOptions(const UInt8 *path, OptionBits options, FSRef *ref, Boolean *isDirectory) {
  PS_GUARD_BEGIN
  if (!path || !ref || (options & ~OptionBits(kFSPathMakeRefDoNotFollowLeafSymlink))) return paramErr;
  std::string canonical;
  OSErr err = canonicalPath(reinterpret_cast<const char *>(path), !(options & kFSPathMakeRefDoNotFollowLeafSymlink), &canonical);
  if (err != noErr) return err;
  Item item;
  err = itemAtPath(canonical, &item, ref);
  if (err != noErr) return err;
  if (isDirectory) *isDirectory = item.st.isDir();
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
  return OSErr(FSPathMakeRefWithOptions(path, kFSPathMakeRefDefaultOptions, ref, isDirectory));
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
  PS_GUARD_BEGIN
  if (!path || maxPathSize == 0) return paramErr;
  Item item;
  OSErr err = resolveRef(ref, &item);
  if (err != noErr) return err;
  // The copy includes the terminating NUL, so "/a" (size 2) needs maxPathSize of at least 3; with
  // 2 the call returns pathTooLongErr and leaves the buffer untouched.
  if (item.path.size() + 1 > maxPathSize) return pathTooLongErr;
  memcpy(path, item.path.c_str(), item.path.size() + 1);
  return noErr;
  PS_GUARD_END(ioErr)
}

// Both references must resolve first. Items on different devices give diffVolErr, and on the same
// device the inode alone decides, so two hard links to one file compare equal.
OSErr FSCompareFSRefs(const FSRef *ref1, const FSRef *ref2) {
  PS_GUARD_BEGIN
  Item a, b;
  OSErr err = resolveRef(ref1, &a);
  if (err == noErr) err = resolveRef(ref2, &b);
  if (err != noErr) return err;
  if (a.st.dev != b.st.dev) return diffVolErr;
  return a.st.ino == b.st.ino ? OSErr(noErr) : OSErr(errFSRefsDifferent);
  PS_GUARD_END(ioErr)
}

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef) {
  PS_GUARD_BEGIN
  Item item;
  OSErr err = resolveRef(ref, &item);
  if (err != noErr) return err;
  // The bitmap is checked only after the reference, so a stale reference reports fnfErr even with
  // a bad bitmap.
  if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoGettableInfo | kFSCatInfoUserAccess)) return errFSBadInfoBitmap;
  // Everything is gathered before anything is written, so a failure leaves every output as it was.
  FSSpec spec;
  if (fsSpec && (err = specFor(item, &spec)) != noErr) return err;
  Item parent;
  // A volume root gets no parent lookup; its parentRef is zeroed below.
  bool hasParent = parentRef && !item.isVolumeRoot();
  if (hasParent && (err = itemAtPath(parentPath(item.path), &parent, nullptr)) != noErr) return err;
  if (catalogInfo && whichInfo) {
    FSCatalogInfo info;
    // Working on a copy keeps the caller's unrequested fields and leaves the whole struct
    // unchanged if getCatalogInfo fails.
    memcpy(&info, catalogInfo, sizeof info);
    if ((err = getCatalogInfo(item, whichInfo, &info)) != noErr) return err;
    memcpy(catalogInfo, &info, sizeof info);
  }
  if (outName) {
    // A volume root is named by its mount point's last component, with ':' and '/' exchanged as
    // for any toolbox name.
    if (item.isVolumeRoot())
      unicodeNameFromPosix(swapColonSlash(volumeName(item)), outName);
    else
      unicodeNameFromPosix(leafName(item.path), outName);
  }
  if (fsSpec) *fsSpec = spec;
  if (parentRef) {
    // The root of a volume has no parent: its parent reference names nothing.
    if (hasParent)
      makeRef(parent, parentRef);
    else
      memset(parentRef->hidden, 0, sizeof parentRef->hidden);
  }
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FSSetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo) {
  PS_GUARD_BEGIN
  if (!catalogInfo && whichInfo) return paramErr;
  Item item;
  OSErr err = resolveRef(ref, &item);
  if (err != noErr) return err;
  return setCatalogInfo(item, whichInfo, *catalogInfo);
  PS_GUARD_END(ioErr)
}

OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef) {
  PS_GUARD_BEGIN
  if (!source || !newRef) return paramErr;
  Item item;
  OSErr err = itemForSpec(*source, &item);
  if (err != noErr) return err;
  makeRef(item, newRef);
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                         TextEncoding textEncodingHint, FSRef *newRef) {
  (void)textEncodingHint;  // names are Unicode throughout; the hint changes nothing
  PS_GUARD_BEGIN
  if (!newRef) return paramErr;
  Item parent;
  std::string path;
  OSErr err = childOf(parentRef, nameLength, name, &parent, &path);
  if (err != noErr) return err;
  return itemAtPath(path, nullptr, newRef);
  PS_GUARD_END(ioErr)
}

OSErr FSGetDataForkName(HFSUniStr255 *dataForkName) {
  if (!dataForkName) return paramErr;
  // The data fork's name is the empty Unicode string.
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName) {
  if (!resourceForkName) return paramErr;
  // The ASCII bytes are widened one by one to UniChar, giving a length of 13.
  static const char kName[] = "RESOURCE_FORK";
  resourceForkName->length = UInt16(sizeof kName - 1);
  for (size_t i = 0; i < sizeof kName - 1; ++i) resourceForkName->unicode[i] = UniChar(kName[i]);
  return noErr;
}

OSErr FSCreateFileUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                          FSSpec *newSpec) {
  PS_GUARD_BEGIN
  if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoSettableInfo)) return errFSBadInfoBitmap;
  if (whichInfo && !catalogInfo) return paramErr;
  Item parent;
  std::string path;
  OSErr err = childOf(parentRef, nameLength, name, &parent, &path);
  if (err != noErr) return err;
  // O_EXCL makes an existing name fail with the errno that errnoToOSErr maps; the 0666 mode is
  // still reduced by the process umask.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errnoToOSErr(errno);
  close(fd);
  // Clears a leftover sidecar before catalog information is written, so setCatalogInfo starts from
  // none rather than from a vanished file's Finder data.
  removeStaleSidecar(appledouble::sidecarPath(path, false));
  return finishCreate(path, whichInfo, catalogInfo, newRef, newSpec, nullptr);
  PS_GUARD_END(ioErr)
}

OSErr FSCreateDirectoryUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                               FSSpec *newSpec, UInt32 *newDirID) {
  PS_GUARD_BEGIN
  if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoSettableInfo)) return errFSBadInfoBitmap;
  if (whichInfo && !catalogInfo) return paramErr;
  Item parent;
  std::string path;
  OSErr err = childOf(parentRef, nameLength, name, &parent, &path);
  if (err != noErr) return err;
  // As with files, mkdir fails on an existing name; 0777 is reduced by the umask.
  if (mkdir(path.c_str(), 0777) != 0) return errnoToOSErr(errno);
  removeStaleSidecar(appledouble::sidecarPath(path, false));
  return finishCreate(path, whichInfo, catalogInfo, newRef, newSpec, newDirID);
  PS_GUARD_END(ioErr)
}

OSErr FSDeleteObject(const FSRef *ref) {
  PS_GUARD_BEGIN
  Item item;
  OSErr err = resolveRef(ref, &item);
  if (err != noErr) return err;
  // A volume's root is never removed; it reports busy.
  if (item.isVolumeRoot()) return fBsyErr;
  const char *p = item.path.c_str();
  if (item.st.isDir()) {
    if (rmdir(p) != 0) {
      // Only a non-empty folder gets the sidecar scan; any other rmdir failure is returned at
      // once.
      if (errno != ENOTEMPTY && errno != EEXIST) return errnoToOSErr(errno);
      // A folder that holds nothing but sidecars is empty to the toolbox.
      DIR *d = opendir(p);
      if (!d) return errnoToOSErr(errno);
      std::vector<std::string> sidecars;
      bool onlySidecars = true;
      while (struct dirent *e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        appledouble::Sidecar s;
        std::string full = joinPath(item.path, n);
        // An entry counts as removable only when it both has a sidecar name and loads as a valid
        // sidecar; anything else makes the folder busy.
        if (appledouble::isSidecarName(n) && appledouble::load(full, &s, false) == appledouble::State::kValid)
          sidecars.push_back(full);
        else
          onlySidecars = false;
      }
      closedir(d);
      if (!onlySidecars) return fBsyErr;
      for (const std::string &s : sidecars) unlink(s.c_str());
      // Something may have appeared between the scan and this rmdir; a folder still not empty is
      // reported busy rather than as a raw errno.
      if (rmdir(p) != 0) return errno == ENOTEMPTY || errno == EEXIST ? OSErr(fBsyErr) : errnoToOSErr(errno);
    }
  } else if (unlink(p) != 0) {
    return errnoToOSErr(errno);
  }
  // Runs after a successful removal of either kind, so the deleted item's own sidecar cannot
  // attach to a later item of the same name.
  removeStaleSidecar(sidecarOf(item));
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FSRenameUnicode(const FSRef *ref, UniCharCount nameLength, const UniChar *name, TextEncoding textEncodingHint,
                      FSRef *newRef) {
  (void)textEncodingHint;
  PS_GUARD_BEGIN
  Item item;
  OSErr err = resolveRef(ref, &item);
  if (err != noErr) return err;
  if (item.isVolumeRoot()) return errFSOperationNotSupported;
  std::string posix;
  err = posixNameFromUnicode(nameLength, name, &posix);
  if (err != noErr) return err;
  std::string to = joinPath(parentPath(item.path), posix);
  // Renaming to the current name touches nothing on disk, but a new reference is still returned.
  if (to != item.path) {
    if (renameNoReplace(item.path, to) != 0) return errnoToOSErr(errno);
    carrySidecar(sidecarOf(item), appledouble::sidecarPath(to, false));
  }
  // itemAtPath finds the same device and inode in the table and only updates its path, so the old
  // reference keeps its index and still resolves after the rename.
  if (newRef) return itemAtPath(to, nullptr, newRef);
  return noErr;
  PS_GUARD_END(ioErr)
}

OSErr FSMoveObject(const FSRef *ref, const FSRef *destDirectory, FSRef *newRef) {
  PS_GUARD_BEGIN
  Item item, dest;
  OSErr err = resolveRef(ref, &item);
  if (err == noErr) err = resolveRef(destDirectory, &dest);
  if (err != noErr) return err;
  if (!dest.st.isDir()) return errFSNotAFolder;
  if (item.isVolumeRoot()) return errFSOperationNotSupported;
  // Checked before rename so moves between devices fail with diffVolErr instead of an EXDEV errno.
  if (item.st.dev != dest.st.dev) return diffVolErr;
  // A folder cannot go inside itself.
  if (dest.path == item.path || dest.path.compare(0, item.path.size() + 1, item.path + "/") == 0) return badMovErr;
  std::string to = joinPath(dest.path, leafName(item.path));
  if (to != item.path) {
    if (renameNoReplace(item.path, to) != 0) return errnoToOSErr(errno);
    carrySidecar(sidecarOf(item), appledouble::sidecarPath(to, false));
  }
  if (newRef) return itemAtPath(to, nullptr, newRef);
  return noErr;
  PS_GUARD_END(ioErr)
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef) {
  PS_GUARD_BEGIN
  if (!url || !fsRef) return false;
  // Paths longer than PATH_MAX are refused before any lookup.
  auto fs = ps::fsPath(url);
  if (!fs || fs->size() > PATH_MAX) return false;
  // The URL names the item at its path, whether or not it was made as a folder's URL.
  std::string path = fs->c_str();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string canonical;
  // Without a trailing slash, canonicalPath names a final symbolic link itself rather than
  // following it, since a trailing slash would force the link to resolve.
  if (canonicalPath(path.c_str(), false, &canonical) != noErr) return false;
  return itemAtPath(canonical, nullptr, fsRef) == noErr;
  PS_GUARD_END(false)
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef) {
  PS_GUARD_BEGIN
  Item item;
  if (resolveRef(fsRef, &item) != noErr) return nullptr;
  // The directory flag comes from the current stat, so a folder's URL is made as a directory URL.
  return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8 *>(item.path.data()),
                                                 CFIndex(item.path.size()), item.st.isDir());
  PS_GUARD_END(nullptr)
}

}  // extern "C"
