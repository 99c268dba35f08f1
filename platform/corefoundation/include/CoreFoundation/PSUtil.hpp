// PSUtil.hpp: small helpers the platform frameworks, bundles and tools share, so that each job
// is written once: UTF-8 encoding of a code point, a string's UTF-8 text, file-system paths of
// strings and URLs, whole-file reads, the Finder flags of an item's sidecar, the root volume's
// name, and starting programs detached from the caller.
//
// Internal to this project: not part of the platform's interface that host programs see. The
// out-of-line functions live in libCoreFoundation (PSUtil.cpp, the URL's path in CFURL.cpp) and
// are exported only so that the other platform libraries, the bundles and the tools can call
// them. Like any code that builds a std::string they may throw std::bad_alloc: C exports call
// them inside PS_GUARD_BEGIN / PS_GUARD_END.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace ps {

// ---- UTF-8 ------------------------------------------------------------------------------

// Writes the UTF-8 form of a code point (at most 0x10FFFF) to out, which has room for four
// bytes, and returns how many it wrote. Surrogates are written like any other value below
// 0x10000; callers that must refuse them check first.
inline int encodeUTF8(char32_t cp, char *out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 form of a code point to out (as encodeUTF8).
inline void appendUTF8(std::string &out, char32_t cp) {
  char buf[4];
  out.append(buf, static_cast<size_t>(encodeUTF8(cp, buf)));
}

// The string's text in UTF-8, up to its first NUL character; nullopt for NULL or text with no
// UTF-8 form (an unpaired surrogate).
CF_CLASS_EXPORT std::optional<std::string> utf8(CFStringRef s);
// All of the string's text in UTF-8, NUL characters included (for callers that must tell a
// text with a NUL from a shorter one); nullopt for NULL or text with no UTF-8 form.
CF_CLASS_EXPORT std::optional<std::string> utf8Whole(CFStringRef s);

// ---- Paths and files --------------------------------------------------------------------

// The file-system representation of a path string (UTF-8, as Linux names are); nullopt for
// NULL, an empty path or text that does not convert.
CF_CLASS_EXPORT std::optional<std::string> fsPath(CFStringRef path);

// The POSIX path of a local file URL, as CFURLGetFileSystemRepresentation gives it but of any
// length; resolveAgainstBase as there. nullopt for NULL, a URL that is not a local file, or a
// path that does not decode.
CF_CLASS_EXPORT std::optional<std::string> fsPath(CFURLRef url, bool resolveAgainstBase = true);

// Opens (creating, 0600) a lock file for writing, without following a link or blocking on a
// FIFO planted at its name; only a regular file with one name, owned by this user (or by root
// when rootMayOwn), serves: -1 otherwise. A lock file of ours that others could open (left by
// an older version, or made under a careless umask) is narrowed to 0600: holding the lock is
// for writers only.
CF_CLASS_EXPORT int openLockFile(const std::string &path, bool rootMayOwn);

// Takes an exclusive flock on fd within seconds, polling with a growing pause (0.2 to 10 ms,
// jittered so that waiting writers do not retry in step), so that a holder that never lets
// go cannot hang the caller. false on the timeout or a failure other than EINTR.
CF_CLASS_EXPORT bool lockWithin(int fd, double seconds);

// Reads a whole file into out. Returns 0 or the errno of the failure (out is then empty):
// EISDIR for a folder. With a limit, only a regular file of at most maxBytes bytes is read
// (EINVAL for anything else, EFBIG for a larger one); without one, anything that reads to an
// end (a pipe, a device) is read to that end. openFlags are added to the open (O_NOFOLLOW |
// O_NONBLOCK for a file other users could replace with a link or a FIFO), and *opened (when
// not NULL) receives the status of the file read, so that callers check what they read,
// never a name.
constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);
CF_CLASS_EXPORT int readFile(const std::string &path, std::string &out, std::size_t maxBytes = kNoSizeLimit,
                             int openFlags = 0, struct stat *opened = nullptr);
// readFile in two steps, for a caller that decides on the open file before reading it:
// openForReading opens and checks it as readFile does and answers the descriptor (the
// caller closes it) or -errno, with its status in *opened; readOpened reads it to its end
// into out with the same limit, answering 0 or the errno (out is then empty).
CF_CLASS_EXPORT int openForReading(const std::string &path, std::size_t maxBytes, int openFlags, struct stat *opened);
CF_CLASS_EXPORT int readOpened(int fd, const struct stat &opened, std::string &out, std::size_t maxBytes);

// ---- Items ------------------------------------------------------------------------------

// The name of the volume that holds "/", as HFS paths spell it ("<name>:a:b" is "/a/b").
CF_CLASS_EXPORT extern const char kRootVolumeName[];

// The Finder flag that hides an item's name extension from the user.
constexpr uint16_t kFinderFlagExtensionHidden = 0x0010;

// The Finder flags of an item (FileInfo / FolderInfo finderFlags, host order) from its
// AppleDouble sidecar "dir/._name" (see Core Services' AppleDouble.hpp for the format);
// nullopt when there is no sidecar or it is malformed (checked as Core Services checks it:
// magic and version, entries inside the file and past the table, no duplicates, a Finder
// information entry of at least 32 bytes). The root of a volume has no such sidecar here.
CF_CLASS_EXPORT std::optional<uint16_t> sidecarFinderFlags(const std::string &itemPath);

// ---- Programs ---------------------------------------------------------------------------

// The program a command name stands for: a name with a '/' is that path (made absolute from
// the working folder); any other is looked up in the folders of $PATH, in order, as an
// executable regular file. Empty entries of $PATH (and an empty or unset $PATH) add no
// folder: the working folder is never searched. nullopt when nothing is found.
CF_CLASS_EXPORT std::optional<std::string> findProgram(const std::string &name);

// Starts argv[0] (a path, see findProgram) with the arguments argv[1...] detached from the
// caller: in a new session, standard input, output and error on /dev/null, no other
// descriptor of the caller, default signal handling, the working folder "/", and reaped by
// the system, never by the caller (so no zombie is left). Returns 0 once the program runs,
// else the errno of the failure: of fork, or of exec (ENOENT, EACCES, ENOEXEC, ...), which
// is reported back through a close-on-exec pipe.
//
// With waitMillis > 0 the call also waits up to that long for the program to end and sets
// *exitStatus (when not NULL) to its exit code, 128 + the signal's number when a signal ended
// it, or kStillRunning when it was still running at the deadline (it is left to run, detached).
// With waitMillis <= 0, or when the program could not be started, *exitStatus is
// kStillRunning.
//
// *programPid (when not NULL) receives the program's process ID, 0 when none was made. With
// awaitStart false (and waitMillis <= 0) the call returns as soon as the program's process
// exists, without waiting for its exec: a failed exec then goes unreported (0 is returned).
constexpr int kStillRunning = -1;
CF_CLASS_EXPORT int spawnDetached(const std::vector<std::string> &argv, int waitMillis = 0,
                                  int *exitStatus = nullptr, pid_t *programPid = nullptr, bool awaitStart = true);

}  // namespace ps
