// CFFileIO.hpp: what the URL, URL-access and bundle sources share (private to the library):
// UTF-8 conversions, POSIX paths of file URLs, whole-file reads and the atomic write.
#pragma once

#include "CFInternal.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ps::io {

// The string's text in UTF-8; nullopt for NULL or text that does not convert.
std::optional<std::string> utf8(CFStringRef s);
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

// Reads a whole file; 0 or the errno of the failure.
int readFile(const std::string &path, std::string &out);

// The atomic whole-file write described in CFURLAccess.h. mode: the permission bits of the
// new file, -1 to keep the replaced file's (0666 less the umask for a new one). owner: a user
// ID to give the file, -1 to leave it. Returns 0 or the errno of the failing step.
int atomicWrite(const std::string &path, const void *bytes, size_t length, int mode, long owner);

// The process's umask, read without changing it.
unsigned currentUmask();

// Maps an errno to the CFURL error codes.
SInt32 urlErrorForErrno(int err);

}  // namespace ps::io
