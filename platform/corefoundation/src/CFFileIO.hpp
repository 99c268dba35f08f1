// CFFileIO.hpp: what the URL, URL-access and bundle sources share (private to the library):
// strings from UTF-8, POSIX paths of file URLs and the atomic write. A string's UTF-8 text
// and whole-file reads are the shared helpers of CoreFoundation/PSUtil.hpp.
#pragma once

#include "CFInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ps::io {

// A new (+1) string from UTF-8 bytes; NULL when they are not valid UTF-8.
CFStringRef makeString(std::string_view bytes);

// The decoded POSIX path of a local file URL (resolved against its base), without a trailing
// '/' except for the root; nullopt for other URLs.
std::optional<std::string> posixPath(CFURLRef url);
// A new (+1) file URL for an absolute POSIX path.
CFURLRef createFileURL(std::string_view absolutePath, bool isDirectory);

// Whether a directory entry is a Finder-information sidecar ("._name"): listings hide them,
// as they hide the forks they hold.
inline bool isSidecarName(std::string_view name) { return name.size() > 2 && name[0] == '.' && name[1] == '_'; }

// The atomic whole-file write described in CFURLAccess.h. mode: the permission bits of the
// new file, -1 to keep the replaced file's (0666 less the umask for a new one). owner: a user
// ID to give the file, -1 to leave it. Returns 0 or the errno of the failing step.
int atomicWrite(const std::string &path, const void *bytes, size_t length, int mode, long owner);

// The process's umask, read without changing it.
unsigned currentUmask();

// Maps an errno to the CFURL error codes.
SInt32 urlErrorForErrno(int err);

}  // namespace ps::io
