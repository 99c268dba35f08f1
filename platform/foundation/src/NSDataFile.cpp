// NSDataFile.cpp: NSData's whole-file reads and writes.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Unwraps ps::fsPath into a success flag and an out-parameter; on failure *out is left untouched,
// so callers must test the result before using it.
bool fsPath(const NSString *path, std::string *out) {
  std::optional<std::string> p = ps::fsPath(path);
  if (p) *out = std::move(*p);
  return p.has_value();
}

// A new (+1) data object with the file's bytes, or NULL.
CFDataRef readFile(const NSString *path) {
  std::string p, bytes;
  // A path that does not convert, or a nonzero result from ps::readFile, yields nullptr, which is
  // then handed to ps::initWith.
  if (!fsPath(path, &p) || ps::readFile(p, bytes) != 0) return nullptr;
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}

}  // namespace

NSData *NSData::dataWithContentsOfFile_(const NSString *path) {
  NSData *d = alloc()->initWithContentsOfFile_(path);
  // A nil from the initializer is passed back as is; only a made object is autoreleased.
  return d ? static_cast<NSData *>(d->autorelease()) : nil;
}
PS_FACTORY(NSData, dataWithContentsOfFile_, initWithContentsOfFile_);

NSData *NSData::initWithContentsOfFile_(const NSString *path) {
  return static_cast<NSData *>(ps::initWith(this, readFile(path)));
}
PS_METHOD(NSData, initWithContentsOfFile_);

BOOL NSData::writeToFile_atomically_(const NSString *path, BOOL atomically) const {
  std::string p;
  if (!fsPath(path, &p)) return NO;
  // The atomic branch writes through CFURLWriteDataAndPropertiesToResource, and success needs both
  // its true result and an error code of 0.
  if (atomically) {
    ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(p.data()),
                                                                    CFIndex(p.size()), false));
    SInt32 code = 0;
    return url && CFURLWriteDataAndPropertiesToResource(url, this, nullptr, &code) && code == 0 ? YES : NO;
  }
  // In place: the file keeps its inode, owner and mode; a new one gets 0666 less the umask.
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return NO;
  const UInt8 *bytes = CFDataGetBytePtr(this);
  size_t len = size_t(CFDataGetLength(this)), done = 0;
  bool ok = true;
  // Short writes resume at `done`, and EINTR retries. A zero-byte write counts as failure, so the
  // loop cannot spin. Empty data skips the loop and leaves the file truncated to zero bytes.
  while (done < len) {
    ssize_t n = write(fd, bytes + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // A close failure also fails the call, because a deferred write error can surface only at close.
  if (close(fd) != 0) ok = false;
  return ok ? YES : NO;
}
PS_METHOD(NSData, writeToFile_atomically_);
