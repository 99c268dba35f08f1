// CFURLAccess.cpp: whole-file reads and writes of file URLs and their properties.
#include "CFFileIO.hpp"

#include <CoreFoundation/CFURLAccess.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

// Lookups in dictionaries and arrays compare these keys by value, so a caller's own string with
// the same text matches each key.
const CFStringRef kCFURLFileExists = CFSTR("kCFURLFileExists");
const CFStringRef kCFURLFileDirectoryContents = CFSTR("kCFURLFileDirectoryContents");
const CFStringRef kCFURLFileLength = CFSTR("kCFURLFileLength");
const CFStringRef kCFURLFileLastModificationTime = CFSTR("kCFURLFileLastModificationTime");
const CFStringRef kCFURLFilePOSIXMode = CFSTR("kCFURLFilePOSIXMode");
const CFStringRef kCFURLFileOwnerID = CFSTR("kCFURLFileOwnerID");
const CFStringRef kCFURLHTTPStatusCode = CFSTR("kCFURLHTTPStatusCode");
const CFStringRef kCFURLHTTPStatusLine = CFSTR("kCFURLHTTPStatusLine");

namespace {

// The error pointer is optional: when the caller passes null, no code is stored.
void setError(SInt32 *errorCode, SInt32 code) {
  if (errorCode) *errorCode = code;
}

// A number property as a long; false when absent, true with ok=false when present but not a
// number.
bool numberProperty(CFDictionaryRef props, CFStringRef key, long &value, bool &ok) {
  // ok stays true when the dictionary or key is missing, so the caller treats only a present, bad
  // value as an argument error.
  ok = true;
  if (!props) return false;
  CFTypeRef v = CFDictionaryGetValue(props, key);
  if (!v) return false;
  SInt64 n = 0;
  // Rejects non-numbers, floats, values that fail the SInt64 conversion, and negatives. For
  // example, 420.0 or -1 gives ok=false, so a stored value is never negative.
  if (CFGetTypeID(v) != CFNumberGetTypeID() || CFNumberIsFloatType(static_cast<CFNumberRef>(v)) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &n) || n < 0) {
    ok = false;
    return true;
  }
  value = static_cast<long>(n);
  return true;
}

// The returned number is owned by the caller, which wraps it in CFRef.
CFNumberRef makeNumber(SInt64 v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

// The folder's entries as file URLs, sorted by name, "." and ".." left out.
CFArrayRef copyDirectoryContents(const std::string &path) {
  DIR *d = opendir(path.c_str());
  // Any failure to open gives null, and the caller then leaves the contents key out.
  if (!d) return nullptr;
  std::vector<std::pair<std::string, bool>> names;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || ps::io::isSidecarName(n)) continue;
    bool isDir = e->d_type == DT_DIR;
    // When d_type is unknown or a symlink, stat follows the link. A link to a folder is listed as
    // a folder, and a broken link is listed as a file.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDir = stat((path + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    names.emplace_back(n, isDir);
  }
  closedir(d);
  // Pairs sort by name bytewise. The bool could only break ties, which cannot happen because one
  // folder holds no duplicate names.
  std::sort(names.begin(), names.end());
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  // Avoids a double slash at the root: "/" plus "etc" gives "/etc", not "//etc".
  std::string prefix = path == "/" ? path : path + "/";
  for (const auto &[n, isDir] : names) {
    ps::CFRef<CFURLRef> u(ps::io::createFileURL(prefix + n, isDir));
    // Entries whose URL cannot be made are skipped rather than failing the whole listing.
    if (u) CFArrayAppendValue(out, u.get());
  }
  return out;
}

bool wants(CFArrayRef desired, CFStringRef key) {
  // A null list means that every property is wanted.
  if (!desired) return true;
  return CFArrayContainsValue(desired, CFRangeMake(0, CFArrayGetCount(desired)), key);
}

}  // namespace

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef *resourceData,
                                                 CFDictionaryRef *properties, CFArrayRef desiredProperties,
                                                 SInt32 *errorCode) {
  // Outputs are cleared first, so the caller sees null on every failure path.
  if (resourceData) *resourceData = nullptr;
  if (properties) *properties = nullptr;
  if (!url || CFGetTypeID(url) != CFURLGetTypeID()) {
    setError(errorCode, kCFURLImproperArgumentsError);
    return false;
  }
  PS_GUARD_BEGIN
  auto path = ps::io::posixPath(url);
  if (!path) {
    // A URL with no POSIX path is reported as an unknown scheme.
    setError(errorCode, kCFURLUnknownSchemeError);
    return false;
  }
  struct stat st;
  // A stat failure is kept rather than returned. A missing item still yields a dictionary with
  // FileExists false, and only a data request fails, through readFile.
  int statErr = stat(path->c_str(), &st) == 0 ? 0 : errno;

  ps::CFRef<CFDataRef> data;
  if (resourceData) {
    std::string bytes;
    if (int e = ps::readFile(*path, bytes)) {
      setError(errorCode, ps::io::urlErrorForErrno(e));
      return false;
    }
    data.reset(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
    if (!data) {
      setError(errorCode, kCFURLUnknownError);
      return false;
    }
  }

  ps::CFRef<CFMutableDictionaryRef> props;
  if (properties) {
    props.reset(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (wants(desiredProperties, kCFURLFileExists))
      CFDictionarySetValue(props.get(), kCFURLFileExists, statErr == 0 ? kCFBooleanTrue : kCFBooleanFalse);
    // The other properties need a successful stat, so for a missing item the dictionary holds at
    // most FileExists.
    if (statErr == 0) {
      if (wants(desiredProperties, kCFURLFileLength)) {
        ps::CFRef<CFNumberRef> n(makeNumber(st.st_size));
        CFDictionarySetValue(props.get(), kCFURLFileLength, n.get());
      }
      if (wants(desiredProperties, kCFURLFilePOSIXMode)) {
        ps::CFRef<CFNumberRef> n(makeNumber(st.st_mode));
        CFDictionarySetValue(props.get(), kCFURLFilePOSIXMode, n.get());
      }
      if (wants(desiredProperties, kCFURLFileOwnerID)) {
        ps::CFRef<CFNumberRef> n(makeNumber(st.st_uid));
        CFDictionarySetValue(props.get(), kCFURLFileOwnerID, n.get());
      }
      if (wants(desiredProperties, kCFURLFileLastModificationTime)) {
        // Converts Unix time to CF absolute time by subtracting the seconds from 1970 to 2001. For
        // example, an mtime of 978307200 seconds becomes 0.0.
        double t = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 - kCFAbsoluteTimeIntervalSince1970;
        ps::CFRef<CFDateRef> d(CFDateCreate(nullptr, t));
        CFDictionarySetValue(props.get(), kCFURLFileLastModificationTime, d.get());
      }
      // Contents are listed only for folders. A listing that fails to open is silently left out.
      if (S_ISDIR(st.st_mode) && wants(desiredProperties, kCFURLFileDirectoryContents)) {
        ps::CFRef<CFArrayRef> list(copyDirectoryContents(*path));
        if (list) CFDictionarySetValue(props.get(), kCFURLFileDirectoryContents, list.get());
      }
    }
  }
  // Ownership passes to the caller only here. On earlier returns, CFRef releases the partial
  // results.
  if (resourceData) *resourceData = data.release();
  if (properties) *properties = props.release();
  setError(errorCode, 0);
  return true;
  PS_GUARD_END((setError(errorCode, kCFURLUnknownError), false))
}

// Requests a single property, so only that one is computed from the stat result.
CFTypeRef CFURLCreatePropertyFromResource(CFAllocatorRef alloc, CFURLRef url, CFStringRef property,
                                          SInt32 *errorCode) {
  if (!property) {
    setError(errorCode, kCFURLImproperArgumentsError);
    return nullptr;
  }
  const void *keys[] = {property};
  ps::CFRef<CFArrayRef> desired(CFArrayCreate(nullptr, keys, 1, &kCFTypeArrayCallBacks));
  CFDictionaryRef props = nullptr;
  if (!CFURLCreateDataAndPropertiesFromResource(alloc, url, nullptr, &props, desired.get(), errorCode)) return nullptr;
  // The dictionary is released on return. The value is retained separately, so it outlives the
  // dictionary.
  ps::CFRef<CFDictionaryRef> held(props);
  CFTypeRef v = CFDictionaryGetValue(props, property);
  // An absent key becomes its own error. For example, FileLength of a missing item is absent
  // because only FileExists is set when stat fails.
  if (!v) {
    setError(errorCode, kCFURLPropertyKeyUnavailableError);
    return nullptr;
  }
  return CFRetain(v);
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite, CFDictionaryRef propertiesToWrite,
                                              SInt32 *errorCode) {
  if (!url || CFGetTypeID(url) != CFURLGetTypeID() || (dataToWrite && CFGetTypeID(dataToWrite) != CFDataGetTypeID()) ||
      (propertiesToWrite && CFGetTypeID(propertiesToWrite) != CFDictionaryGetTypeID())) {
    setError(errorCode, kCFURLImproperArgumentsError);
    return false;
  }
  PS_GUARD_BEGIN
  auto path = ps::io::posixPath(url);
  if (!path) {
    setError(errorCode, kCFURLUnknownSchemeError);
    return false;
  }
  // -1 marks "not given". This works because numberProperty never stores a negative value.
  long mode = -1, owner = -1;
  bool okMode = true, okOwner = true;
  numberProperty(propertiesToWrite, kCFURLFilePOSIXMode, mode, okMode);
  numberProperty(propertiesToWrite, kCFURLFileOwnerID, owner, okOwner);
  if (!okMode || !okOwner) {
    setError(errorCode, kCFURLImproperArgumentsError);
    return false;
  }
  // Only the permission, setuid, setgid and sticky bits are kept. For example, 0100644 becomes
  // 0644.
  if (mode >= 0) mode &= 07777;

  int err = 0;
  if (dataToWrite) {
    // Data cannot be written to a URL that names a folder.
    if (CFURLHasDirectoryPath(url)) {
      setError(errorCode, kCFURLImproperArgumentsError);
      return false;
    }
    err = ps::io::atomicWrite(*path, CFDataGetBytePtr(dataToWrite), static_cast<size_t>(CFDataGetLength(dataToWrite)),
                              static_cast<int>(mode), owner);
  } else if (CFURLHasDirectoryPath(url)) {
    // With no explicit mode, 0777 is used, which the umask then narrows.
    mode_t m = mode >= 0 ? static_cast<mode_t>(mode) : 0777;
    if (mkdir(path->c_str(), m) != 0) {
      err = errno;
    } else {
      // mkdir applies the umask; an explicit mode is meant as given.
      if (mode >= 0 && chmod(path->c_str(), m) != 0) err = errno;
      // A gid of -1 leaves the group unchanged.
      if (!err && owner >= 0 && chown(path->c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0)
        err = errno;
      // Removes the folder just made, so a failed chmod or chown leaves nothing behind.
      if (err) rmdir(path->c_str());
    }
  } else {
    // Properties alone, on the existing item.
    struct stat st;
    // A missing item fails here with its errno before any change is made.
    if (stat(path->c_str(), &st) != 0) err = errno;
    // chown runs before chmod because an ownership change may clear the setuid and setgid bits.
    // The later chmod then reapplies the requested mode.
    if (!err && owner >= 0 && chown(path->c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0)
      err = errno;
    if (!err && mode >= 0 && chmod(path->c_str(), static_cast<mode_t>(mode)) != 0) err = errno;
  }
  // Success and failure share this exit, with err 0 meaning success.
  setError(errorCode, ps::io::urlErrorForErrno(err));
  return err == 0;
  PS_GUARD_END((setError(errorCode, kCFURLUnknownError), false))
}

Boolean CFURLDestroyResource(CFURLRef url, SInt32 *errorCode) {
  if (!url || CFGetTypeID(url) != CFURLGetTypeID()) {
    setError(errorCode, kCFURLImproperArgumentsError);
    return false;
  }
  PS_GUARD_BEGIN
  auto path = ps::io::posixPath(url);
  if (!path) {
    setError(errorCode, kCFURLUnknownSchemeError);
    return false;
  }
  struct stat st;
  int err = 0;
  // lstat means a symlink itself is removed, never its target; a link to a folder is unlinked, not
  // rmdir'd.
  if (lstat(path->c_str(), &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = rmdir(path->c_str()) == 0 ? 0 : errno;
  else
    err = unlink(path->c_str()) == 0 ? 0 : errno;
  setError(errorCode, ps::io::urlErrorForErrno(err));
  return err == 0;
  PS_GUARD_END((setError(errorCode, kCFURLUnknownError), false))
}
