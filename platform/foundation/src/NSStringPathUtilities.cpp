// NSStringPathUtilities.cpp: the NSString path methods ('/'-separated POSIX paths, "~" for
// the home folder) and the text's write to a file.
#include <Foundation/Foundation.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Path = std::u16string;

using ps::pooled;

// Copies the string's UTF-16 code units one for one, so surrogate pairs stay as two units and all
// later index arithmetic counts code units, not characters.
Path pathOf(const NSString *s) {
  CFIndex n = CFStringGetLength(s);
  std::vector<UniChar> u(static_cast<size_t>(n));
  CFStringGetCharacters(s, CFRangeMake(0, n), u.data());
  Path p;
  p.reserve(u.size());
  for (UniChar c : u) p.push_back(static_cast<char16_t>(c));
  return p;
}

NSString *stringOf(const Path &p) {
  std::vector<UniChar> u(p.begin(), p.end());
  // The created string is handed to pooled<NSString>; an empty path gives a zero-length string.
  return pooled<NSString>(CFStringCreateWithCharacters(nullptr, u.data(), static_cast<CFIndex>(u.size())));
}

// "//" becomes "/", and a trailing "/" goes (the root stays "/").
Path tidy(const Path &in) {
  Path p;
  p.reserve(in.size());
  // A '/' is kept only when the last kept unit is not '/': "a//b///" becomes "a/b/", and the next
  // step trims it to "a/b".
  for (char16_t c : in)
    if (c != u'/' || p.empty() || p.back() != u'/') p.push_back(c);
  if (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

// Where the last component of a tidy path starts.
size_t lastComponentStart(const Path &p) {
  size_t slash = p.rfind(u'/');
  // For "/tmp" the slash is at 0, so the name starts at 1; with no slash ("name") it starts at 0.
  return slash == Path::npos ? 0 : slash + 1;
}

// The home folder: $HOME, else the password database; without a trailing "/".
Path homeFolder(const char *user = nullptr) {
  std::string dir;
  if (!user) {
    const char *h = getenv("HOME");
    if (h && *h) dir = h;
  }
  if (dir.empty()) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf can report no fixed limit (a value of zero or less), so 16384 bytes is used instead.
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
    struct passwd pw, *found = nullptr;
    // With a user name the lookup is by name and $HOME is skipped; otherwise it is by effective
    // user id.
    int rc = user ? getpwnam_r(user, &pw, buf.data(), buf.size(), &found)
                  : getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == 0 && found && found->pw_dir) dir = found->pw_dir;
  }
  if (dir.empty()) return Path();
  // A pw_dir that cannot be converted yields an empty path, which callers treat as "no home
  // folder".
  ps::CFRef<CFStringRef> s(CFStringCreateWithFileSystemRepresentation(nullptr, dir.c_str()));
  if (!s) return Path();
  // Tidying drops a trailing "/" so that "/home/al/" compares equal to "/home/al" during
  // abbreviation.
  return tidy(pathOf(s.get()));
}

Path expandTilde(const Path &p) {
  if (p.empty() || p[0] != u'~') return p;
  size_t slash = p.find(u'/');
  // "~al/docs" has its slash at 3, giving "al"; a bare "~" or "~/x" gives an empty name, meaning
  // the current user.
  Path userName = p.substr(1, slash == Path::npos ? Path::npos : slash - 1);
  Path home;
  if (userName.empty()) {
    home = homeFolder();
  } else {
    std::vector<UniChar> u(userName.begin(), userName.end());
    ps::CFRef<CFStringRef> name(CFStringCreateWithCharacters(nullptr, u.data(), static_cast<CFIndex>(u.size())));
    // A name whose file-system form does not fit in 256 bytes fails to convert, leaves home empty,
    // and the input comes back unchanged.
    char buf[256];
    if (CFStringGetFileSystemRepresentation(name.get(), buf, sizeof buf)) home = homeFolder(buf);
  }
  if (home.empty()) return p;  // unknown user: left as it is
  // The rest keeps its leading slash: "~/x" becomes home + "/x", and with a home of "/" tidy turns
  // "//x" into "/x".
  Path rest = slash == Path::npos ? Path() : p.substr(slash);
  return tidy(home + rest);
}

NSArray *arrayOf(const std::vector<Path> &parts) {
  std::vector<const void *> values;
  // keep holds the created strings until CFArrayCreate has retained them through
  // kCFTypeArrayCallBacks; values holds only raw pointers into keep.
  std::vector<ps::CFRef<CFStringRef>> keep;
  for (const Path &p : parts) {
    std::vector<UniChar> u(p.begin(), p.end());
    keep.emplace_back(CFStringCreateWithCharacters(nullptr, u.data(), static_cast<CFIndex>(u.size())));
    values.push_back(keep.back().get());
  }
  return pooled<NSArray>(
      CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks));
}

}  // namespace

NSString *NSString::lastPathComponent() const {
  Path p = tidy(pathOf(this));
  // The root is handled apart, since taking the text after its slash would give an empty name.
  if (p == u"/") return stringOf(p);
  return stringOf(p.substr(lastComponentStart(p)));
}
PS_METHOD(NSString, lastPathComponent);

NSString *NSString::pathExtension() const {
  Path p = tidy(pathOf(this));
  size_t start = lastComponentStart(p);
  size_t dot = p.rfind(u'.');
  // A dot that starts the name ("/tmp/.profile") marks a hidden file, not an extension.
  if (dot == Path::npos || dot <= start) return stringOf(Path());
  return stringOf(p.substr(dot + 1));
}
PS_METHOD(NSString, pathExtension);

NSString *NSString::stringByAppendingPathComponent_(const NSString *component) const {
  if (!component)
    NSException::raise(NSInvalidArgumentException, "-[%s stringByAppendingPathComponent:]: nil argument",
                       isa()->name());
  Path base = pathOf(this), add = pathOf(component);
  // An empty side adds no separator, so "" plus "b" gives "b" rather than "/b"; for "a/" plus "/b"
  // the joined "a///b" is tidied to "a/b".
  if (base.empty()) return stringOf(tidy(add));
  if (add.empty()) return stringOf(tidy(base));
  return stringOf(tidy(base + u"/" + add));
}
PS_METHOD(NSString, stringByAppendingPathComponent_);

NSString *NSString::stringByDeletingLastPathComponent() const {
  Path p = tidy(pathOf(this));
  if (p == u"/") return stringOf(p);
  // "a" has no slash and gives ""; "/a" has its slash at 0 and gives "/"; "a/b" gives "a".
  size_t slash = p.rfind(u'/');
  if (slash == Path::npos) return stringOf(Path());
  if (slash == 0) return stringOf(u"/");
  return stringOf(p.substr(0, slash));
}
PS_METHOD(NSString, stringByDeletingLastPathComponent);

NSString *NSString::stringByAppendingPathExtension_(const NSString *ext) const {
  if (!ext)
    NSException::raise(NSInvalidArgumentException, "-[%s stringByAppendingPathExtension:]: nil argument",
                       isa()->name());
  Path p = tidy(pathOf(this)), e = pathOf(ext);
  // Nothing to attach an extension to, or an extension that would make a new component.
  if (p.empty() || p == u"/" || e.find(u'/') != Path::npos) return nullptr;
  // An empty extension leaves the tidied path without adding a dot.
  if (e.empty()) return stringOf(p);
  return stringOf(p + u"." + e);
}
PS_METHOD(NSString, stringByAppendingPathExtension_);

NSString *NSString::stringByDeletingPathExtension() const {
  Path p = tidy(pathOf(this));
  size_t start = lastComponentStart(p);
  size_t dot = p.rfind(u'.');
  // "/tmp/.profile" is returned whole, and "a.tar.gz" loses only its last extension, giving
  // "a.tar".
  if (dot == Path::npos || dot <= start) return stringOf(p);
  return stringOf(p.substr(0, dot));
}
PS_METHOD(NSString, stringByDeletingPathExtension);

NSArray *NSString::pathComponents() const {
  Path raw = pathOf(this);
  std::vector<Path> parts;
  if (raw.empty()) return arrayOf(parts);
  if (raw[0] == u'/') parts.push_back(u"/");
  size_t i = 0;
  while (i < raw.size()) {
    size_t j = raw.find(u'/', i);
    if (j == Path::npos) j = raw.size();
    // Empty runs between repeated slashes are skipped, so "a//b" gives "a" and "b".
    if (j > i) parts.push_back(raw.substr(i, j - i));
    i = j + 1;
  }
  // A trailing separator is a component of its own ("/tmp/" gives "/", "tmp", "/").
  if (raw.size() > 1 && raw.back() == u'/' && !(parts.size() == 1 && parts[0] == u"/")) parts.push_back(u"/");
  return arrayOf(parts);
}
PS_METHOD(NSString, pathComponents);

NSString *NSString::pathWithComponents_(const NSArray *components) {
  if (!components)
    NSException::raise(NSInvalidArgumentException, "+[NSString pathWithComponents:]: nil argument");
  Path p;
  CFIndex n = CFArrayGetCount(components);
  for (CFIndex i = 0; i < n; ++i) {
    auto *part = static_cast<CFStringRef>(CFArrayGetValueAtIndex(components, i));
    // Entries that are not strings add nothing to the path.
    if (CFGetTypeID(part) != CFStringGetTypeID()) continue;
    // A separator is put before every entry after index 0, so ("/", "tmp") gives "//tmp", which
    // tidy makes "/tmp".
    if (i) p += u"/";
    p += pathOf(part);
  }
  return stringOf(tidy(p));
}
PS_CLASS_METHOD(NSString, pathWithComponents_);

BOOL NSString::isAbsolutePath() const {
  CFIndex n = CFStringGetLength(this);
  if (n == 0) return NO;
  UniChar c = CFStringGetCharacterAtIndex(this, 0);
  // A leading '~' counts as absolute without being expanded.
  return c == '/' || c == '~' ? YES : NO;
}
PS_METHOD(NSString, isAbsolutePath);

NSString *NSString::stringByStandardizingPath() const {
  // Tildes are expanded first, so in "~/../x" the ".." is resolved against the home folder.
  Path p = tidy(expandTilde(pathOf(this)));
  if (p.empty()) return stringOf(p);
  bool absolute = p[0] == u'/';
  std::vector<Path> out;
  size_t i = absolute ? 1 : 0;
  // The bound includes size so that the text after the last slash is read; i = j + 1 then ends the
  // loop.
  while (i <= p.size()) {
    size_t j = p.find(u'/', i);
    if (j == Path::npos) j = p.size();
    Path part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == u".") continue;
    // Parent references are resolved in absolute paths only (the root is its own parent).
    if (part == u".." && absolute) {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  Path r = absolute ? u"/" : Path();
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += u"/";
    r += out[k];
  }
  // A relative path that reduces to nothing, such as "./.", becomes ".".
  if (r.empty()) r = u".";
  return stringOf(r);
}
PS_METHOD(NSString, stringByStandardizingPath);

NSString *NSString::stringByExpandingTildeInPath() const { return stringOf(expandTilde(pathOf(this))); }
PS_METHOD(NSString, stringByExpandingTildeInPath);

NSString *NSString::stringByAbbreviatingWithTildeInPath() const {
  Path p = pathOf(this);
  Path home = homeFolder();
  // A home of "/" would prefix every absolute path, so nothing is abbreviated.
  if (home.empty() || home == u"/") return stringOf(p);
  Path t = tidy(p);
  if (t == home) return stringOf(u"~");
  // Only at a component boundary: a home of /home/al leaves /home/alice alone.
  if (t.size() > home.size() && t.compare(0, home.size(), home) == 0 && t[home.size()] == u'/')
    return stringOf(u"~" + t.substr(home.size()));
  // With no match the original, untidied text is returned.
  return stringOf(p);
}
PS_METHOD(NSString, stringByAbbreviatingWithTildeInPath);

BOOL NSString::writeToFile_atomically_(const NSString *path, BOOL atomically) const {
  if (!path || CFStringGetLength(path) == 0) return NO;
  CFIndex n = CFStringGetLength(this), size = 0;
  // The whole text or nothing: a character without a UTF-8 form stops the count short.
  if (CFStringGetBytes(this, CFRangeMake(0, n), kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) != n) return NO;
  std::vector<UInt8> bytes(static_cast<size_t>(size));
  // Empty text has size 0, skips the second call and writes an empty file.
  if (size && CFStringGetBytes(this, CFRangeMake(0, n), kCFStringEncodingUTF8, 0, false, bytes.data(), size, &size) != n)
    return NO;
  ps::CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), size));
  // The write itself goes through the data object's writeToFile_atomically_, with the same atomic
  // flag.
  return data && data.get()->writeToFile_atomically_(path, atomically) ? YES : NO;
}
PS_METHOD(NSString, writeToFile_atomically_);
