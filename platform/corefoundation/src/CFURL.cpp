// CFURL.cpp: the URL object, RFC 3986 parsing and resolution, percent escapes, file system
// paths in the POSIX, HFS and Windows styles, and the path-component operations.
#include "CFFileIO.hpp"

#include <CoreFoundation/CFURL.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// ---- Components -------------------------------------------------------------------------

struct URLParts {
  bool hasScheme = false;
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

// These classifiers work on single bytes and know only ASCII, so a byte of 0x80 or above (any
// UTF-8 lead or continuation byte) is never a letter, digit or delimiter, and the escaping code
// below always percent-escapes it.
bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Precondition: c has already passed isHex; for any other byte the result is meaningless.
int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool isUnreserved(unsigned char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// The c != 0 test is needed because strchr also finds the string's terminating NUL, so without it
// a zero byte would count as a delimiter.
bool isSubDelim(unsigned char c) { return strchr("!$&'()*+,;=", c) != nullptr && c != 0; }
bool isGenDelim(unsigned char c) { return strchr(":/?#[]@", c) != nullptr && c != 0; }

// ASCII-only lowering of a copy; bytes outside 'A'..'Z', UTF-8 included, pass through unchanged.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

URLParts parse(const std::string &s) {
  URLParts p;
  size_t i = 0;
  // A scheme is letters, digits, '+', '-', '.' starting with a letter, before any of "/?#".
  size_t colon = s.find(':');
  if (colon != std::string::npos && colon > 0 && isAlpha(static_cast<unsigned char>(s[0]))) {
    bool ok = true;
    for (size_t k = 1; k < colon && ok; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      ok = isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    }
    if (ok) {
      p.hasScheme = true;
      p.scheme = s.substr(0, colon);
      i = colon + 1;
    }
  }
  // compare stops at the end of the string, so fewer than two remaining characters simply do not
  // match.
  if (s.compare(i, 2, "//") == 0) {
    size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string::npos) end = s.size();
    p.hasAuthority = true;
    p.authority = s.substr(i + 2, end - i - 2);
    i = end;
  }
  size_t end = s.find_first_of("?#", i);
  if (end == std::string::npos) end = s.size();
  p.path = s.substr(i, end - i);
  i = end;
  // The query ends at '#', so a '?' after the '#' belongs to the fragment.
  if (i < s.size() && s[i] == '?') {
    end = s.find('#', i);
    if (end == std::string::npos) end = s.size();
    p.hasQuery = true;
    p.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == '#') {
    p.hasFragment = true;
    p.fragment = s.substr(i + 1);
  }
  return p;
}

// Rebuilds the text from parts, adding ":" "//" "?" "#" only where the matching flag is set, so
// the parts of parse come back as the string they were split from.
std::string compose(const URLParts &p) {
  std::string s;
  if (p.hasScheme) s += p.scheme + ":";
  if (p.hasAuthority) s += "//" + p.authority;
  s += p.path;
  if (p.hasQuery) s += "?" + p.query;
  if (p.hasFragment) s += "#" + p.fragment;
  return s;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string in) {
  // Example trace of "/a/b/../c/./d": "/a" and "/b" are copied, "/../" removes "/b" from out, "/c"
  // is copied, "/./" becomes "/", and "/d" is copied, giving "/a/c/d".
  std::string out;
  while (!in.empty()) {
    // The leading "../" and "./" of a relative path are only dropped, since there is nothing above
    // them to climb to.
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0) {
      // Erasing two characters leaves the '/', so "/./x" continues as "/x".
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      // With no '/' in out, out is emptied, so a ".." above the root is dropped: "/../a" becomes
      // "/a".
      size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Takes one segment with its leading '/' but not the next one, so out always gets "/name"
      // pieces.
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// RFC 3986 5.2.2, with base already absolute.
URLParts resolve(const URLParts &r, const URLParts &base) {
  // t starts with every flag false; each branch sets only the parts it takes over.
  URLParts t;
  // A reference with its own scheme ignores the base completely except for dot-segment removal.
  if (r.hasScheme) {
    t = r;
    t.path = removeDotSegments(r.path);
    return t;
  }
  if (r.hasAuthority) {
    t.hasAuthority = true;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.hasQuery = r.hasQuery;
    t.query = r.query;
  } else {
    if (r.path.empty()) {
      t.path = base.path;
      t.hasQuery = r.hasQuery || base.hasQuery;
      t.query = r.hasQuery ? r.query : base.query;
    } else {
      if (r.path[0] == '/') {
        t.path = removeDotSegments(r.path);
      } else {
        std::string merged;
        if (base.hasAuthority && base.path.empty()) {
          merged = "/" + r.path;
        } else {
          // Merging keeps the base path up to and including its last '/': "c" against "/a/b" gives
          // "/a/c"; a base path with no '/' contributes nothing.
          size_t last = base.path.rfind('/');
          merged = (last == std::string::npos ? std::string() : base.path.substr(0, last + 1)) + r.path;
        }
        t.path = removeDotSegments(merged);
      }
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    }
    // Both non-authority branches inherit the base's authority, and every branch that reaches here
    // takes the base's scheme.
    t.hasAuthority = base.hasAuthority;
    t.authority = base.authority;
  }
  t.hasScheme = base.hasScheme;
  t.scheme = base.scheme;
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  return t;
}

// ---- Percent escapes --------------------------------------------------------------------

// Characters a path keeps as they are; ';' is escaped so that old readers never take it for
// the start of URL parameters.
bool pathKeeps(unsigned char c) { return isUnreserved(c) || (isSubDelim(c) && c != ';') || c == ':' || c == '@' || c == '/'; }

// Each byte that keep rejects becomes '%' and two uppercase hex digits: a space gives "%20", the
// byte 0xC3 gives "%C3". The reserve is only a lower bound, because each escape takes three bytes.
std::string escapeBytes(std::string_view bytes, const std::function<bool(unsigned char)> &keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble first, then low nibble.
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// A POSIX path as a URL path. A relative path escapes ':' in its first name, so that it is
// never read as a scheme.
std::string escapePath(std::string_view posix, bool relative) {
  // '%' is not among the bytes a path keeps, so a literal '%' in a file name becomes "%25" and
  // decodes back to '%'.
  std::string out = escapeBytes(posix, pathKeeps);
  if (relative) {
    // Only the first name is checked: "a:b/c" becomes "a%3Ab/c", so parse cannot read "a" as a
    // scheme, while a ':' in later names stays.
    size_t firstSlash = out.find('/');
    size_t end = firstSlash == std::string::npos ? out.size() : firstSlash;
    std::string head;
    for (size_t i = 0; i < end; ++i) {
      if (out[i] == ':')
        head += "%3A";
      else
        head.push_back(out[i]);
    }
    out = head + out.substr(end);
  }
  return out;
}

// Decodes every escape; false for a malformed one.
bool unescape(std::string_view in, std::string &out) {
  // The decoded bytes are not checked: "%00" yields a NUL and the result need not be valid UTF-8.
  // Example: "a%2Fb" gives "a/b"; "%4" fails.
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Two more characters must exist after '%', so i + 2 has to be a valid index.
    if (i + 2 >= in.size() || !isHex(static_cast<unsigned char>(in[i + 1])) ||
        !isHex(static_cast<unsigned char>(in[i + 2])))
      return false;
    out.push_back(static_cast<char>(hexValue(static_cast<unsigned char>(in[i + 1])) * 16 +
                                    hexValue(static_cast<unsigned char>(in[i + 2]))));
    i += 2;
  }
  return true;
}

// A legal URL string: reserved and unreserved characters, and well-formed escapes.
bool isLegalURLString(const std::string &s) {
  // Rejects spaces, quotes, '<', '>', non-ASCII bytes, a '%' not followed by two hex digits, and a
  // second '#': "a b" and "a#b#c" are both illegal.
  bool sawHash = false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
          !isHex(static_cast<unsigned char>(s[i + 2])))
        return false;
      i += 2;
    } else if (c == '#') {
      if (sawHash) return false;
      sawHash = true;
    } else if (!isUnreserved(c) && !isSubDelim(c) && !isGenDelim(c)) {
      return false;
    }
  }
  return true;
}

bool isLocalHost(const std::string &authority) { return authority.empty() || lower(authority) == "localhost"; }

}  // namespace

// ---- The object ---------------------------------------------------------------------------

class __CFURL final : public NSURL {
 public:
  // parse(str_) reads the moved-in member, which works because str_ is declared before parts_ and
  // so is initialised first. The base is retained here and released in the destructor.
  __CFURL(std::string str, CFURLRef base) : NSURL(NSURL::class_()), str_(std::move(str)), parts_(parse(str_)) {
    if (base) base_ = static_cast<CFURLRef>(CFRetain(base));
  }
  // A blank URL of the class alloc was sent to, for an init... method to fill.
  explicit __CFURL(const NSClass *cls) : NSURL(cls), parts_(parse(str_)) {}
  ~__CFURL() override {
    if (base_) CFRelease(base_);
    if (CFStringRef s = cf_.load()) CFRelease(s);
  }
  // Takes the text, parts and base of another URL (the other may be shared).
  bool adoptContents(NSObject *other) override {
    // Returns false for null, for the URL itself and for any object that is not a URL, and then
    // leaves this URL unchanged.
    if (!other || other == this || other->typeID() != kPSTypeIDURL) return false;
    auto *o = static_cast<const __CFURL *>(other);
    str_ = o->str_;
    parts_ = parse(str_);
    // The new base is retained before the old one is released, so a base shared by both URLs is
    // never freed in between.
    if (o->base_) CFRetain(o->base_);
    if (base_) CFRelease(base_);
    base_ = o->base_;
    // The cached CFString describes the old text, so it is released; the next cfString call
    // rebuilds it.
    if (CFStringRef old = cf_.exchange(nullptr)) CFRelease(old);
    return true;
  }

  const std::string &str() const { return str_; }
  const URLParts &parts() const { return parts_; }
  CFURLRef base() const { return base_; }

  // Builds the CFString on first use. When two threads race, the compare-exchange keeps the first
  // one stored; the loser releases its own copy and returns the winner's, which the failed
  // exchange wrote into expected. The URL owns the result until it dies or adopts other contents.
  CFStringRef cfString() const {
    CFStringRef s = cf_.load(std::memory_order_acquire);
    if (s) return s;
    CFStringRef made = ps::io::makeString(str_);
    if (!made) return nullptr;
    CFStringRef expected = nullptr;
    if (!cf_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
      CFRelease(made);
      return expected;
    }
    return made;
  }

  // The components resolved against the base chain.
  URLParts absoluteParts() const {
    // With no base, the parts are returned as written, dot segments included. With both a scheme
    // and a base, the base is ignored but dot segments are still removed, as in resolve.
    if (!base_ || parts_.hasScheme) {
      if (!base_) return parts_;
      URLParts p = parts_;
      p.path = removeDotSegments(p.path);
      return p;
    }
    // Recurses up the base chain, so each base is made absolute before it is used as the base of
    // the one below.
    return resolve(parts_, static_cast<const __CFURL *>(base_)->absoluteParts());
  }

  // The scheme, from the base when the URL has none.
  std::string effectiveScheme() const {
    // The scheme is lowered, so "FILE:" and "file:" compare equal in isFileScheme.
    if (parts_.hasScheme) return lower(parts_.scheme);
    if (base_) return static_cast<const __CFURL *>(base_)->effectiveScheme();
    return {};
  }

  // False only for a URL with a scheme, no authority and a path not starting with '/':
  // "mailto:a@b" is not decomposable, while "file:/x" and the schemeless "a/b" are.
  bool decomposable() const { return !(parts_.hasScheme && !parts_.hasAuthority && parts_.path.compare(0, 1, "/") != 0); }

  // Only the text is hashed. URLs that compare equal have the same text, so equal URLs always hash
  // alike even though the base is left out.
  CFHashCode hash() const override { return std::hash<std::string>()(str_); }
  bool isEqual(const NSObject *other) const override {
    if (other == this) return true;
    if (!other || other->typeID() != kPSTypeIDURL) return false;
    auto *o = static_cast<const __CFURL *>(other);
    if (o->str_ != str_) return false;
    // Two URLs with no base are equal once their texts match; if only one has a base they differ;
    // otherwise their bases are compared recursively through CFEqual.
    if (!base_ || !o->base_) return base_ == o->base_;
    return CFEqual(base_, o->base_);
  }
  // Gives the URL text, followed by " -- " and the base's description when there is a base.
  CFStringRef copyDescription() const override {
    std::string d = str_;
    if (base_) {
      ps::CFRef<CFStringRef> bd(CFCopyDescription(base_));
      d += " -- " + ps::utf8(bd.get()).value_or("");
    }
    return ps::io::makeString(d);
  }
  // No method changes a URL's text once it is made, so copying only adds a reference.
  id copy() const override { return retain(); }

 private:
  std::string str_;
  URLParts parts_;
  CFURLRef base_ = nullptr;
  mutable std::atomic<CFStringRef> cf_{nullptr};
};

// The class is made once on first call; its factory makes the blank URL that an init method then
// fills through adoptContents.
const NSClass *NSURL::class_() {
  static const NSClass *c =
      new NSClass("NSURL", NSObject::class_(), kPSTypeIDURL, [](const NSClass *cls) -> NSObject * {
        return new __CFURL(cls);
      });
  return c;
}

const char ps::kRootVolumeName[] = "Computer";

namespace {

// nullptr when the reference is not a URL; callers check this before every cast.
const __CFURL *asURL(CFURLRef url) {
  return ps::isType(url, kPSTypeIDURL) ? static_cast<const __CFURL *>(url) : nullptr;
}

// Returns a new object with one reference that the caller owns.
CFURLRef makeURL(std::string str, CFURLRef base) { return new __CFURL(std::move(str), base); }

// The base of relative file URLs made from paths: the current folder.
CFURLRef createCurrentFolderURL() {
  // On ERANGE the buffer doubles, from 4096 up to a last try at 2 MiB; any other getcwd error
  // returns nullptr.
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return nullptr;
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  // The trailing '/' makes the folder a directory URL, so merging keeps its last name: "x" against
  // "/home/u/" gives "/home/u/x", whereas without the slash "u" would be replaced.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return makeURL("file://" + escapePath(cwd, false), nullptr);
}

// Example: "a//b///c" becomes "a/b/c" and a leading "//" becomes "/".
std::string collapseSlashes(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

// A file URL from POSIX path bytes; relative paths get base (or the current folder).
CFURLRef createFromPosixBytes(std::string_view bytes, bool isDirectory, CFURLRef base, const std::string &authority = {}) {
  // The empty case must go first, because p.back() and p[0] below need at least one byte;
  // collapsing never empties a non-empty input.
  if (bytes.empty()) return nullptr;
  std::string p = collapseSlashes(bytes);
  // A path that ends in '/' is a directory whatever the caller passed, and a directory always gets
  // a trailing '/'.
  if (p.back() == '/') isDirectory = true;
  if (isDirectory && p.back() != '/') p += '/';
  if (p[0] == '/') return makeURL("file://" + authority + escapePath(p, false), nullptr);
  ps::CFRef<CFURLRef> cwd;
  if (!base) {
    cwd.reset(createCurrentFolderURL());
    base = cwd.get();
  }
  // The current-folder URL is released when cwd goes out of scope, but the new URL's constructor
  // has retained it as its base by then.
  return makeURL(escapePath(p, true), base);
}

// ---- HFS and Windows paths ------------------------------------------------------------------

// The root volume's name, shared through PSUtil.hpp with every layer that shows it.
const char *const kRootVolume = ps::kRootVolumeName;

// Empty pieces are kept: "a::b" gives {"a", "", "b"}, ":" gives {"", ""}, and "" gives {""}.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t k = s.find(sep, start);
    out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
    if (k == std::string::npos) break;
    start = k + 1;
  }
  return out;
}

// HFS names may hold '/' and POSIX names ':', so swapping the two lets a name cross between the
// styles: "a/b" becomes "a:b" and back.
std::string swapSlashColon(std::string s) {
  for (char &c : s) c = c == '/' ? ':' : (c == ':' ? '/' : c);
  return s;
}

// "Vol:a:b:" -> "/Volumes/Vol/a/b/"; ":a::b" -> "a/../b".
std::string hfsToPosix(const std::string &hfs, bool &isDirectory) {
  // Precondition: hfs is not empty; createWithPath rejects empty paths before calling. Trace of
  // "Vol:a:b:": the pieces are {"Vol", "a", "b", ""}, the trailing empty piece marks a directory
  // and is dropped, and the result is "/Volumes/Vol/a/b", to which createFromPosixBytes adds the
  // final '/'.
  bool relative = hfs[0] == ':';
  std::vector<std::string> names = split(hfs, ':');
  if (hfs.back() == ':') {
    isDirectory = true;
    names.pop_back();
  }
  if (relative) names.erase(names.begin());
  std::string out;
  size_t first = 0;
  if (!relative) {
    std::string volume = names.empty() ? std::string(kRootVolume) : names[0];
    // The root volume's name maps to the root itself, so "Computer:a" gives "/a".
    out = volume == kRootVolume ? "" : "/Volumes/" + swapSlashColon(volume);
    first = 1;
    // A volume name alone gives the root of that volume as a directory: "Vol" gives
    // "/Volumes/Vol/" and "Computer" gives "/".
    if (names.size() <= 1) {
      isDirectory = true;
      return out + "/";
    }
  }
  for (size_t i = first; i < names.size(); ++i) {
    // Relative results do not start with '/': ":a::b" gives "a/../b".
    if (!out.empty() || !relative) out += "/";
    // An empty name between two colons is HFS for the parent folder.
    out += names[i].empty() ? std::string("..") : swapSlashColon(names[i]);
  }
  // A bare ":" leaves no names at all, so it means the current folder.
  if (out.empty()) out = ".";
  return out;
}

// Empty names and "." are dropped, and ".." becomes an empty name. Examples: "/a/b" gives
// "Computer:a:b", "/Volumes/V/a/.." gives "V:a:", "a/b" gives ":a:b", and "" gives ":".
std::string posixToHFS(const std::string &posix) {
  bool absolute = !posix.empty() && posix[0] == '/';
  std::vector<std::string> names;
  for (std::string &n : split(posix, '/'))
    if (!n.empty() && n != ".") names.push_back(n);
  std::string out;
  size_t first = 0;
  if (absolute) {
    if (names.size() >= 2 && names[0] == "Volumes") {
      out = swapSlashColon(names[1]);
      first = 2;
    } else {
      out = kRootVolume;
    }
    // A path naming only a volume root gets a trailing ':': "/" gives "Computer:" and "/Volumes/V"
    // gives "V:".
    if (first >= names.size()) return out + ":";
  }
  for (size_t i = first; i < names.size(); ++i) out += ":" + (names[i] == ".." ? std::string() : swapSlashColon(names[i]));
  if (out.empty()) out = ":";
  return out;
}

// Matches "C:" and the older "C|" form; what follows the second byte is not checked.
bool isDriveLetter(const std::string &s) {
  return s.size() >= 2 && isAlpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

CFURLRef createFromWindowsPath(std::string w, bool isDirectory, CFURLRef base) {
  for (char &c : w)
    if (c == '\\') c = '/';
  if (w.compare(0, 2, "//") == 0) {
    size_t end = w.find('/', 2);
    std::string host = w.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    std::string rest = end == std::string::npos ? "/" : w.substr(end);
    if (host.empty()) return nullptr;
    return createFromPosixBytes(rest, isDirectory, nullptr, escapeBytes(host, isUnreserved));
  }
  if (isDriveLetter(w)) {
    w[1] = ':';
    std::string rest = w.substr(2);
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return createFromPosixBytes("/" + w.substr(0, 2) + rest, isDirectory, nullptr);
  }
  // Anything else is read as a POSIX-style path, relative to base when it does not start with '/'.
  return createFromPosixBytes(w, isDirectory, base);
}

// Reverses the drive mapping: "/C:/x" gives "C:\x" and "/C:" gives "C:\". A non-local host becomes
// a UNC prefix: host "srv" with "/share" gives "\\srv\share".
std::string posixToWindows(const std::string &posix, const std::string &host) {
  std::string p = posix;
  if (p.size() >= 3 && p[0] == '/' && isDriveLetter(p.substr(1)) && (p.size() == 3 || p[3] == '/')) {
    p.erase(0, 1);
    if (p[1] == '|') p[1] = ':';
    if (p.size() == 2) p += '/';
  }
  for (char &c : p)
    if (c == '/') c = '\\';
  if (!isLocalHost(host)) p = "\\\\" + host + p;
  return p;
}

// The URL's own path decoded, without a trailing '/' (except a lone "/").
bool decodedPath(const std::string &escaped, std::string &out) {
  // Trailing slashes are trimmed after decoding: "/a/b/" gives "/a/b", while "/" and "//" both
  // give "/". An empty path stays empty.
  if (!unescape(escaped, out)) return false;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

// A URL with no scheme in its own text or any base counts as a file URL, so a bare relative path
// with no base is read as a file path.
bool isFileScheme(const __CFURL *u) {
  std::string s = u->effectiveScheme();
  return s.empty() || s == "file";
}

// ---- Path components on escaped paths -------------------------------------------------------

CFURLRef withPath(const __CFURL *u, const std::string &path) {
  // Only the path changes; scheme, authority, query, fragment and base are kept, and the new URL
  // is returned with +1.
  URLParts p = u->parts();
  p.path = path;
  return makeURL(compose(p), u->base());
}

// The escaped last name of a path and where it starts; the trailing '/' is not part of it.
void lastName(const std::string &path, size_t &start, size_t &end) {
  // Examples: "/a/b/" gives start 3 and end 4 (the name "b"); "/" gives start and end both 1 (an
  // empty name); "" gives 0 and 0; "b" gives 0 and 1.
  end = path.size();
  if (end > 1 && path[end - 1] == '/') --end;
  size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  start = slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// ---- Private helpers for the other file sources -------------------------------------------------

std::optional<std::string> ps::io::posixPath(CFURLRef url) {
  // The path comes from the URL resolved against its base, and must be on the local host and
  // non-empty once decoded.
  const __CFURL *u = asURL(url);
  if (!u || !isFileScheme(u)) return std::nullopt;
  URLParts p = u->absoluteParts();
  if (!isLocalHost(p.authority)) return std::nullopt;
  std::string out;
  if (!decodedPath(p.path, out) || out.empty()) return std::nullopt;
  return out;
}

CFURLRef ps::io::createFileURL(std::string_view absolutePath, bool isDirectory) {
  // No base is passed, so a path not starting with '/' would be resolved against the current
  // folder.
  return createFromPosixBytes(absolutePath, isDirectory, nullptr);
}

// ---- C exports ------------------------------------------------------------------------------

CFTypeID CFURLGetTypeID(void) { return kPSTypeIDURL; }

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  // A base, when given, must be a URL. An empty string is accepted only with a base, and a string
  // with its own scheme drops the base.
  if (!URLString || (baseURL && !asURL(baseURL))) return nullptr;
  PS_GUARD_BEGIN
  auto s = ps::utf8(URLString);
  // The UTF-8 conversion can fail, for example on lone surrogates; that fails the creation.
  if (!s || !isLegalURLString(*s) || (s->empty() && !baseURL)) return nullptr;
  URLParts p = parse(*s);
  return makeURL(*s, p.hasScheme ? nullptr : baseURL);
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef, const UInt8 *URLBytes, CFIndex length, CFStringEncoding encoding,
                              CFURLRef baseURL) {
  // The bytes are decoded in the given encoding, and every character a URL cannot hold is escaped
  // as its UTF-8 bytes: "a b" gives "a%20b" and "é" gives "%C3%A9".
  if (!URLBytes || length < 0 || (baseURL && !asURL(baseURL))) return nullptr;
  PS_GUARD_BEGIN
  ps::CFRef<CFStringRef> s(CFStringCreateWithBytes(nullptr, URLBytes, length, encoding, false));
  if (!s) return nullptr;
  auto text = ps::utf8(s.get());
  if (!text) return nullptr;
  // Characters a URL cannot hold are escaped as their UTF-8 bytes; existing escapes stay.
  std::string escaped = escapeBytes(*text, [](unsigned char c) {
    // '%' is kept, so existing escapes pass through; a '%' that starts no escape then fails
    // isLegalURLString and the creation returns nullptr.
    return isUnreserved(c) || isSubDelim(c) || isGenDelim(c) || c == '%';
  });
  if (!isLegalURLString(escaped) || (escaped.empty() && !baseURL)) return nullptr;
  URLParts p = parse(escaped);
  return makeURL(escaped, p.hasScheme ? nullptr : baseURL);
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef alloc, const UInt8 *relativeURLBytes, CFIndex length,
                                         CFStringEncoding encoding, CFURLRef baseURL, Boolean) {
  // The final Boolean argument is not used; the relative URL is made with its base and then
  // resolved into a URL with no base.
  ps::CFRef<CFURLRef> rel(CFURLCreateWithBytes(alloc, relativeURLBytes, length, encoding, baseURL));
  return rel ? CFURLCopyAbsoluteURL(rel.get()) : nullptr;
}

namespace {

// The style as a plain number: C callers may pass any value, and reading an out-of-range
// value through the enumeration type is undefined in C++.
int styleNumber(const CFURLPathStyle &style) {
  int v = -1;
  // The assertion ensures the enumeration is exactly as wide as the int it is copied into.
  static_assert(sizeof v == sizeof style);
  memcpy(&v, &style, sizeof v);
  return v;
}

// A path that does not convert or is empty gives nullptr, and so does a style number outside the
// three known ones.
CFURLRef createWithPath(CFStringRef filePath, int style, Boolean isDirectory, CFURLRef baseURL) {
  if (!filePath || (baseURL && !asURL(baseURL))) return nullptr;
  PS_GUARD_BEGIN
  auto path = ps::utf8(filePath);
  if (!path || path->empty()) return nullptr;
  bool dir = isDirectory != 0;
  switch (style) {
    case kCFURLPOSIXPathStyle:
      return createFromPosixBytes(*path, dir, baseURL);
    case kCFURLHFSPathStyle: {
      // The HFS reading may set dir, for a trailing ':' or a bare volume name.
      std::string posix = hfsToPosix(*path, dir);
      return createFromPosixBytes(posix, dir, baseURL);
    }
    case kCFURLWindowsPathStyle:
      return createFromWindowsPath(*path, dir, baseURL);
  }
  return nullptr;
  PS_GUARD_END(nullptr)
}

}  // namespace

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                                     Boolean isDirectory, CFURLRef baseURL) {
  // Both entry points pass the style as a plain number so that unknown values reach the switch's
  // fallthrough.
  return createWithPath(filePath, styleNumber(pathStyle), isDirectory, baseURL);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  return createWithPath(filePath, styleNumber(pathStyle), isDirectory, nullptr);
}

CFURLRef CFURLCreateFromFileSystemRepresentationRelativeToBase(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                               Boolean isDirectory, CFURLRef baseURL) {
  // bufLen must be positive; a zero-length buffer gives nullptr rather than an empty path.
  if (!buffer || bufLen <= 0 || (baseURL && !asURL(baseURL))) return nullptr;
  PS_GUARD_BEGIN
  std::string_view bytes(reinterpret_cast<const char *>(buffer), static_cast<size_t>(bufLen));
  // The path ends at a terminator inside the buffer.
  if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // The bytes are used as they are, without a UTF-8 check, and escapePath escapes any non-ASCII
  // byte.
  return createFromPosixBytes(bytes, isDirectory != 0, baseURL);
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  return CFURLCreateFromFileSystemRepresentationRelativeToBase(allocator, buffer, bufLen, isDirectory, nullptr);
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  const __CFURL *u = asURL(relativeURL);
  if (!u) return nullptr;
  PS_GUARD_BEGIN
  if (!u->base()) return static_cast<CFURLRef>(CFRetain(u));
  // Otherwise a new URL with no base is made from the parts resolved against the whole base chain.
  return makeURL(compose(u->absoluteParts()), nullptr);
  PS_GUARD_END(nullptr)
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  const __CFURL *u = asURL(anURL);
  if (!u) return nullptr;
  PS_GUARD_BEGIN
  return u->cfString();
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
  const __CFURL *u = asURL(anURL);
  return u ? u->base() : nullptr;
}

// A null buffer asks for the needed size. A buffer that is too small gives -1. No terminator is
// written.
CFIndex CFURLGetBytes(CFURLRef url, UInt8 *buffer, CFIndex bufferLength) {
  const __CFURL *u = asURL(url);
  if (!u) return -1;
  CFIndex n = static_cast<CFIndex>(u->str().size());
  if (!buffer) return n;
  if (bufferLength < n) return -1;
  memcpy(buffer, u->str().data(), static_cast<size_t>(n));
  return n;
}

Boolean CFURLCanBeDecomposed(CFURLRef anURL) {
  const __CFURL *u = asURL(anURL);
  return u && u->decomposable();
}

namespace {

// The getter returns nullopt for a missing part, which becomes a nullptr result; otherwise the
// caller receives a new string with +1.
CFStringRef copyPart(CFURLRef anURL, const std::function<std::optional<std::string>(const __CFURL *)> &get) {
  const __CFURL *u = asURL(anURL);
  if (!u) return nullptr;
  PS_GUARD_BEGIN
  auto s = get(u);
  return s ? ps::io::makeString(*s) : nullptr;
  PS_GUARD_END(nullptr)
}

// The authority that applies to the URL: its own, else its base's.
std::optional<std::string> authorityOf(const __CFURL *u) {
  // The base's authority is inherited only when the URL has neither an authority nor a scheme:
  // "mailto:x" has none, and a schemeless "a" takes its base's.
  if (u->parts().hasAuthority) return u->parts().authority;
  if (!u->parts().hasScheme && u->base()) return authorityOf(static_cast<const __CFURL *>(u->base()));
  return std::nullopt;
}

// Userinfo is dropped up to the last '@', a bracketed IPv6 literal comes back without its brackets
// and undecoded, and a port after the last ':' is removed. Examples: "u:p@Host:8080" gives "Host"
// and "[::1]:80" gives "::1". A host that fails to decode is returned escaped.
std::optional<std::string> hostOf(const __CFURL *u) {
  auto a = authorityOf(u);
  if (!a) return std::nullopt;
  std::string h = *a;
  if (size_t at = h.rfind('@'); at != std::string::npos) h.erase(0, at + 1);
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    return close == std::string::npos ? h.substr(1) : h.substr(1, close - 1);
  }
  if (size_t colon = h.rfind(':'); colon != std::string::npos) h.resize(colon);
  std::string out;
  if (!unescape(h, out)) return h;
  return out;
}

// Decodes escapes except those of characters in keep (NULL: decodes none).
std::optional<std::string> replaceEscapes(const std::string &s, const std::optional<std::string> &keep) {
  // No keep set means nothing is decoded; an empty keep set means everything is. With keep "/",
  // "a%2Fb%20c" gives "a%2Fb c". A malformed escape gives nullopt.
  if (!keep) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) || !isHex(static_cast<unsigned char>(s[i + 2])))
      return std::nullopt;
    char c = static_cast<char>(hexValue(static_cast<unsigned char>(s[i + 1])) * 16 +
                               hexValue(static_cast<unsigned char>(s[i + 2])));
    // Only ASCII bytes are matched against keep, because the UTF-8 bytes of a non-ASCII kept
    // character would otherwise match the single bytes of other characters.
    if (static_cast<unsigned char>(c) < 0x80 && keep->find(c) != std::string::npos)
      out.append(s, i, 3);
    else
      out.push_back(c);
    i += 2;
  }
  return out;
}

}  // namespace

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  // Only the base's own parts are consulted, one level up, and the scheme keeps the letter case it
  // was written in.
  return copyPart(anURL, [](const __CFURL *u) -> std::optional<std::string> {
    if (u->parts().hasScheme) return u->parts().scheme;
    if (u->base()) {
      std::string s = static_cast<const __CFURL *>(u->base())->parts().scheme;
      if (!s.empty()) return s;
    }
    return std::nullopt;
  });
}

CFStringRef CFURLCopyNetLocation(CFURLRef anURL) { return copyPart(anURL, authorityOf); }

CFStringRef CFURLCopyHostName(CFURLRef anURL) { return copyPart(anURL, hostOf); }

// Digits after the last ':' form the port, and that ':' must come after any ']', so "[::1]" alone
// has no port. Examples: "h:8080" gives 8080, while "h:", "h:80a" and "h:99999" all give -1.
SInt32 CFURLGetPortNumber(CFURLRef anURL) {
  const __CFURL *u = asURL(anURL);
  if (!u) return -1;
  PS_GUARD_BEGIN
  auto a = authorityOf(u);
  if (!a) return -1;
  std::string h = *a;
  if (size_t at = h.rfind('@'); at != std::string::npos) h.erase(0, at + 1);
  size_t colon = h.rfind(':');
  size_t bracket = h.rfind(']');
  if (colon == std::string::npos || (bracket != std::string::npos && bracket > colon) || colon + 1 >= h.size())
    return -1;
  long port = 0;
  for (size_t i = colon + 1; i < h.size(); ++i) {
    // The limit is checked before each multiplication, so the long value never grows far past
    // 65535.
    if (!isDigit(static_cast<unsigned char>(h[i])) || port > 65535) return -1;
    port = port * 10 + (h[i] - '0');
  }
  return port > 65535 ? -1 : static_cast<SInt32>(port);
  PS_GUARD_END(-1)
}

// The path comes back still escaped and not resolved against the base; an empty path gives an
// empty string, not nullptr.
CFStringRef CFURLCopyPath(CFURLRef anURL) {
  return copyPart(anURL, [](const __CFURL *u) -> std::optional<std::string> {
    if (!u->decomposable()) return std::nullopt;
    return u->parts().path;
  });
}

CFStringRef CFURLCopyStrictPath(CFURLRef anURL, Boolean *isAbsolute) {
  const __CFURL *u = asURL(anURL);
  // isAbsolute is set only for a valid URL, and only one leading '/' is stripped from the returned
  // path.
  if (isAbsolute && u) *isAbsolute = u->parts().path.compare(0, 1, "/") == 0;
  return copyPart(anURL, [](const __CFURL *v) -> std::optional<std::string> {
    if (!v->decomposable()) return std::nullopt;
    const std::string &p = v->parts().path;
    return p.compare(0, 1, "/") == 0 ? p.substr(1) : p;
  });
}

// A URL that is not decomposable returns everything after its first ':' ("mailto:a@b?s" gives
// "a@b?s"); a decomposable one returns its query and fragment with their delimiters, or nullptr
// when it has neither.
CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL) {
  return copyPart(anURL, [](const __CFURL *u) -> std::optional<std::string> {
    const URLParts &p = u->parts();
    if (!u->decomposable()) {
      size_t colon = u->str().find(':');
      return u->str().substr(colon + 1);
    }
    std::string s;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    if (s.empty()) return std::nullopt;
    return s;
  });
}

CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  // When the keep string does not convert to UTF-8, keep is empty, and replaceEscapes then leaves
  // the text as it is.
  std::optional<std::string> keep = charactersToLeaveEscaped ? ps::utf8(charactersToLeaveEscaped) : std::nullopt;
  return copyPart(anURL, [&](const __CFURL *u) -> std::optional<std::string> {
    if (!u->parts().hasQuery) return std::nullopt;
    return replaceEscapes(u->parts().query, keep);
  });
}

CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  std::optional<std::string> keep = charactersToLeaveEscaped ? ps::utf8(charactersToLeaveEscaped) : std::nullopt;
  return copyPart(anURL, [&](const __CFURL *u) -> std::optional<std::string> {
    if (!u->parts().hasFragment) return std::nullopt;
    return replaceEscapes(u->parts().fragment, keep);
  });
}

// Uses the URL's own path, not resolved against any base, decoded and with trailing slashes
// trimmed. The POSIX and HFS styles need a local host, while the Windows style turns a remote host
// into a UNC prefix.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  int style = styleNumber(pathStyle);
  return copyPart(anURL, [style](const __CFURL *u) -> std::optional<std::string> {
    if (!isFileScheme(u) || !u->decomposable()) return std::nullopt;
    const URLParts &p = u->parts();
    std::string posix;
    if (!decodedPath(p.path, posix)) return std::nullopt;
    switch (style) {
      case kCFURLPOSIXPathStyle:
        if (!isLocalHost(p.authority)) return std::nullopt;
        return posix;
      case kCFURLHFSPathStyle:
        if (!isLocalHost(p.authority)) return std::nullopt;
        return posixToHFS(posix);
      case kCFURLWindowsPathStyle:
        return posixToWindows(posix, p.authority);
    }
    return std::nullopt;
  });
}

// resolveAgainstBase chooses between the resolved parts and the URL's own; the result is decoded
// with trailing slashes trimmed.
std::optional<std::string> ps::fsPath(CFURLRef url, bool resolveAgainstBase) {
  const __CFURL *u = asURL(url);
  if (!u || !isFileScheme(u) || !u->decomposable()) return std::nullopt;
  URLParts p = resolveAgainstBase ? u->absoluteParts() : u->parts();
  if (!isLocalHost(p.authority)) return std::nullopt;
  std::string path;
  if (!decodedPath(p.path, path)) return std::nullopt;
  return path;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer, CFIndex maxBufLen) {
  if (!asURL(url) || !buffer || maxBufLen <= 0) return false;
  PS_GUARD_BEGIN
  auto path = ps::fsPath(url, resolveAgainstBase);
  // Room is needed for the terminator as well: "/a" needs 3 bytes.
  if (!path || static_cast<CFIndex>(path->size()) + 1 > maxBufLen) return false;
  memcpy(buffer, path->c_str(), path->size() + 1);
  return true;
  PS_GUARD_END(false)
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  const __CFURL *u = asURL(anURL);
  if (!u) return false;
  const std::string &path = u->parts().path;
  // A URL with an empty path and no authority, such as "?q", takes its answer from its base; with
  // an authority, an empty path is not a directory.
  if (path.empty()) return u->base() && !u->parts().hasAuthority ? CFURLHasDirectoryPath(u->base()) : false;
  return path.back() == '/';
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  return copyPart(url, [](const __CFURL *u) -> std::optional<std::string> {
    if (!u->decomposable()) return std::nullopt;
    const std::string &path = u->parts().path;
    // The root is its own last component; otherwise "/a/b/" gives "b", decoded. An empty path
    // gives an empty string.
    if (path == "/") return path;
    size_t start, end;
    lastName(path, start, end);
    std::string out;
    if (!unescape(path.substr(start, end - start), out)) return std::nullopt;
    return out;
  });
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  return copyPart(url, [](const __CFURL *u) -> std::optional<std::string> {
    if (!u->decomposable()) return std::nullopt;
    const std::string &path = u->parts().path;
    size_t start, end;
    lastName(path, start, end);
    std::string name;
    if (!unescape(path.substr(start, end - start), name)) return std::nullopt;
    size_t dot = name.rfind('.');
    // A leading dot is not an extension (".profile" has none), and neither is a trailing dot;
    // "a.tar.gz" gives "gz". The search runs on the decoded name.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
  });
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                              Boolean isDirectory) {
  const __CFURL *u = asURL(url);
  if (!u || !pathComponent) return nullptr;
  PS_GUARD_BEGIN
  if (!u->decomposable()) return nullptr;
  auto comp = ps::utf8(pathComponent);
  if (!comp) return nullptr;
  std::string path = u->parts().path;
  // A URL with no authority and no path is relative, so its first new name must have its ':'
  // escaped.
  bool relative = path.empty() && !u->parts().hasAuthority;
  if (u->parts().hasAuthority && path.empty()) path = "/";
  if (!path.empty() && path.back() != '/') path += '/';
  std::string c = collapseSlashes(*comp);
  if (!c.empty() && c[0] == '/' && !path.empty()) c.erase(0, 1);
  std::string escaped = escapePath(c, relative && path.empty());
  if (isDirectory && (escaped.empty() || escaped.back() != '/')) escaped += '/';
  return withPath(u, path + escaped);
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  const __CFURL *u = asURL(url);
  if (!u) return nullptr;
  PS_GUARD_BEGIN
  if (!u->decomposable()) return nullptr;
  const std::string &path = u->parts().path;
  // The root has no parent: it stays itself, so a walk up the folders ends there.
  if (path == "/" || (path.empty() && u->parts().hasAuthority)) return withPath(u, "/");
  size_t start, end;
  lastName(path, start, end);
  std::string name = path.substr(start, end - start);
  std::string parent;
  // Names that cannot be removed textually climb with "../": ".." gives "../../", "a/.." gives
  // "a/../../", and an empty relative path gives "../".
  if (name == ".." || name == "." || name.empty()) {
    parent = path.substr(0, end);
    // A "." names the current folder, so it is dropped before climbing: "." gives "../".
    if (name == ".") parent.resize(start);
    if (!parent.empty() && parent.back() != '/') parent += '/';
    parent += "../";
  } else {
    // Otherwise the name is cut off: "/a/b" and "/a/b/" both give "/a/", and "b" gives "./".
    parent = path.substr(0, start);
    if (parent.empty()) parent = "./";
  }
  return withPath(u, parent);
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
  const __CFURL *u = asURL(url);
  if (!u || !extension) return nullptr;
  PS_GUARD_BEGIN
  if (!u->decomposable()) return nullptr;
  auto ext = ps::utf8(extension);
  if (!ext || ext->empty()) return nullptr;
  const std::string &path = u->parts().path;
  size_t start, end;
  lastName(path, start, end);
  // An empty last name or the root has nothing to extend, so the result is nullptr.
  if (start == end || path == "/") return nullptr;
  std::string escaped = escapeBytes(*ext, [](unsigned char c) { return pathKeeps(c) && c != '/'; });
  // The extension goes before any trailing '/', with '/' escaped inside it: "/a/b/" plus "txt"
  // gives "/a/b.txt/".
  return withPath(u, path.substr(0, end) + "." + escaped + path.substr(end));
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
  const __CFURL *u = asURL(url);
  if (!u) return nullptr;
  PS_GUARD_BEGIN
  if (!u->decomposable()) return nullptr;
  const std::string &path = u->parts().path;
  size_t start, end;
  lastName(path, start, end);
  std::string name = path.substr(start, end - start);
  size_t dot = name.rfind('.');
  // No dot, or a dot only at the start of the name, returns the same URL with one more reference.
  // The name is searched while still escaped: "/a/b.tar.gz/" gives "/a/b.tar/".
  if (dot == std::string::npos || dot == 0) return static_cast<CFURLRef>(CFRetain(u));
  return withPath(u, path.substr(0, start + dot) + path.substr(end));
  PS_GUARD_END(nullptr)
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding) {
  if (!originalString) return nullptr;
  PS_GUARD_BEGIN
  std::string bytes;
  // UTF-8 is taken directly; any other encoding goes through a C string, so its bytes end at the
  // first NUL.
  if (encoding == kCFStringEncodingUTF8) {
    auto s = ps::utf8(originalString);
    if (!s) return nullptr;
    bytes = *s;
  } else {
    // One byte is added for the terminator; a size that is not positive ends the call with
    // nullptr.
    CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(originalString), encoding) + 1;
    if (max <= 0) return nullptr;
    std::string buf(static_cast<size_t>(max), '\0');
    if (!CFStringGetCString(originalString, buf.data(), max, encoding)) return nullptr;
    bytes = buf.c_str();
  }
  // A set that does not convert to UTF-8 counts as empty.
  std::string keep = charactersToLeaveUnescaped ? ps::utf8(charactersToLeaveUnescaped).value_or("") : "";
  std::string escape = legalURLCharactersToBeEscaped ? ps::utf8(legalURLCharactersToBeEscaped).value_or("") : "";
  std::string out = escapeBytes(bytes, [&](unsigned char c) {
    // The leave-unescaped set wins over the to-escape set, non-ASCII bytes are always escaped, and
    // '%' is kept unless listed for escaping. Example: "a b&c" with "&" to escape gives
    // "a%20b%26c".
    if (c < 0x80 && c && keep.find(static_cast<char>(c)) != std::string::npos) return true;
    if (c < 0x80 && c && escape.find(static_cast<char>(c)) != std::string::npos) return false;
    return isUnreserved(c) || isSubDelim(c) || isGenDelim(c) || c == '%';
  });
  return ps::io::makeString(out);
  PS_GUARD_END(nullptr)
}

CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef, CFStringRef origString,
                                                                    CFStringRef charsToLeaveEscaped,
                                                                    CFStringEncoding encoding) {
  if (!origString) return nullptr;
  PS_GUARD_BEGIN
  auto s = ps::utf8(origString);
  if (!s) return nullptr;
  std::optional<std::string> keep;
  // Without a keep set nothing is decoded and the text comes back unchanged; a keep set that does
  // not convert fails the call.
  if (charsToLeaveEscaped) {
    keep = ps::utf8(charsToLeaveEscaped);
    if (!keep) return nullptr;
  }
  auto out = replaceEscapes(*s, keep);
  if (!out) return nullptr;
  // The decoded bytes are read in the given encoding, and bytes that encoding cannot read leave
  // the result null.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(out->data()),
                                 static_cast<CFIndex>(out->size()), encoding, false);
  PS_GUARD_END(nullptr)
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped) {
  // Decodes with UTF-8 as the encoding of the escaped bytes.
  return CFURLCreateStringByReplacingPercentEscapesUsingEncoding(allocator, originalString, charactersToLeaveEscaped,
                                                                 kCFStringEncodingUTF8);
}
