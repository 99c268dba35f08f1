// NSProcessInfo.cpp: the process's name, identifier, arguments and environment.
#include <Foundation/Foundation.h>

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// The process environment as the C library keeps it: a null-terminated array of "NAME=value"
// strings, walked by environment().
extern char **environ;

namespace {

using ps::pooled;

// Returns a +1 CFString, or null when the bytes are not valid UTF-8; callers check it or pass it
// on.
CFStringRef makeString(const std::string &s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size()),
                                 kCFStringEncodingUTF8, false);
}

struct NameSlot {
  std::mutex lock;
  std::string name;
  bool set = false;
};

NameSlot &nameSlot() {
  static NameSlot *s = new NameSlot;  // immortal: NSLog may run during static destruction
  return *s;
}

class PSProcessInfo final : public NSProcessInfo {
 public:
  PSProcessInfo() : NSProcessInfo(NSProcessInfo::class_()) { makeImmortal(); }
};

}  // namespace

// The process name in UTF-8, shared with NSLog.
std::string PSProcessNameUTF8() {
  NameSlot &s = nameSlot();
  std::lock_guard<std::mutex> g(s.lock);
  // The first call fills in the default; later calls return the stored name, including one set by
  // setProcessName_.
  if (!s.set) {
    s.set = true;
    s.name = program_invocation_short_name ? program_invocation_short_name : "";
    if (s.name.empty()) {
      char buf[4096];
      // One byte is kept back for the terminator, which readlink does not write; "/usr/bin/tool"
      // becomes "tool".
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
      if (n > 0) {
        buf[n] = '\0';
        const char *slash = strrchr(buf, '/');
        s.name = slash ? slash + 1 : buf;
      }
    }
  }
  // A copy is returned while the lock is held, so a later rename cannot change what the caller
  // has.
  return s.name;
}

// There is one process: alloc answers the shared (immortal) object, whatever the class.
const NSClass *NSProcessInfo::class_() {
  // The allocation hook ignores the class it is given and answers processInfo(), so every alloc
  // yields the one shared instance.
  static const NSClass *c = new NSClass("NSProcessInfo", NSObject::class_(), kPSTypeIDObject,
                                        [](const NSClass *) -> NSObject * { return processInfo(); });
  return c;
}

NSProcessInfo *NSProcessInfo::processInfo() {
  static PSProcessInfo *shared = new PSProcessInfo;
  return shared;
}
PS_CLASS_METHOD(NSProcessInfo, processInfo);

NSString *NSProcessInfo::processName() const { return pooled<NSString>(makeString(PSProcessNameUTF8())); }
PS_METHOD(NSProcessInfo, processName);

void NSProcessInfo::setProcessName_(const NSString *name) {
  if (!name) return;
  // Worst-case UTF-8 size plus one for the NUL; a string that still fails to convert leaves the
  // name unchanged.
  CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(name), kCFStringEncodingUTF8) + 1;
  std::string buf(static_cast<size_t>(max), '\0');
  if (!CFStringGetCString(name, buf.data(), max, kCFStringEncodingUTF8)) return;
  // The buffer was sized for the worst case, so it is cut back to the bytes before the first NUL.
  buf.resize(strlen(buf.c_str()));
  PSProcessNameUTF8();  // settles the default first, so the new name is not overwritten
  NameSlot &s = nameSlot();
  std::lock_guard<std::mutex> g(s.lock);
  s.name = buf;
}
PS_METHOD(NSProcessInfo, setProcessName_);

int NSProcessInfo::processIdentifier() const { return static_cast<int>(getpid()); }
PS_METHOD(NSProcessInfo, processIdentifier);

NSDictionary *NSProcessInfo::environment() const {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // Entries without '=' or with an empty name are skipped; the value is everything after the first
  // '=', so "A=b=c" maps A to "b=c", and a later duplicate name overwrites an earlier one.
  for (char **e = environ; e && *e; ++e) {
    const char *eq = strchr(*e, '=');
    if (!eq || eq == *e) continue;
    ps::CFRef<CFStringRef> key(makeString(std::string(*e, static_cast<size_t>(eq - *e))));
    ps::CFRef<CFStringRef> value(makeString(eq + 1));
    if (key && value) CFDictionarySetValue(d, key.get(), value.get());
  }
  return pooled<NSDictionary>(d);
}
PS_METHOD(NSProcessInfo, environment);

NSArray *NSProcessInfo::arguments() const {
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  std::string all;
  if (int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buf[4096];
    ssize_t n;
    // Reading stops at end of file or at an error other than EINTR, which is retried.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) all.append(buf, static_cast<size_t>(n));
    close(fd);
  }
  size_t start = 0;
  // Splits at each NUL: "a\0\0b\0" gives "a", "", "b", with no empty element after the final NUL;
  // arguments that are not valid UTF-8 are left out.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    ps::CFRef<CFStringRef> s(makeString(all.substr(start, end - start)));
    if (s) CFArrayAppendValue(a, s.get());
    start = end + 1;
  }
  return pooled<NSArray>(a);
}
PS_METHOD(NSProcessInfo, arguments);

NSString *NSProcessInfo::hostName() const {
  char buf[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminator even if the name is truncated.
  if (gethostname(buf, sizeof buf - 1) != 0) return nullptr;
  return pooled<NSString>(makeString(buf));
}
PS_METHOD(NSProcessInfo, hostName);

NSString *NSProcessInfo::globallyUniqueString() const {
  unsigned char r[16] = {};
  // When getentropy fails, only the first sizeof(long) bytes get a mix of the clock's nanoseconds
  // and the process id; the rest stay zero.
  if (getentropy(r, sizeof r) != 0) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long mix = ts.tv_nsec ^ (static_cast<long>(getpid()) << 20);
    memcpy(r, &mix, sizeof mix);
  }
  // Sets the version and variant bits of a random UUID: the high nibble of byte 6 becomes 4 and
  // the top two bits of byte 8 become 10.
  r[6] = static_cast<unsigned char>((r[6] & 0x0F) | 0x40);
  r[8] = static_cast<unsigned char>((r[8] & 0x3F) | 0x80);
  char buf[64];
  // 32 hex digits grouped 8-4-4-4-12, then "-" and the decimal process id.
  snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X-%d", r[0], r[1],
           r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
           static_cast<int>(getpid()));
  return pooled<NSString>(makeString(buf));
}
PS_METHOD(NSProcessInfo, globallyUniqueString);
