// url_test.cpp: file URLs in the three path styles, percent escapes, path components,
// parsing and resolution of URL strings.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::textOf;
using testsupport::takeText;

// Wraps CFURLCreateWithString in a CFRef so the URL is released at scope end. An illegal string
// gives an empty CFRef, which the tests catch with ASSERT_TRUE before they use it.
CFRef<CFURLRef> url(const std::string &s, CFURLRef base = nullptr) {
  return CFRef<CFURLRef>(CFURLCreateWithString(nullptr, cfString(s), base));
}

// Resolves u against its base and returns the absolute string. A null result becomes the text
// "<null>", so a failed resolution shows up as a mismatch in the assertion message.
std::string absoluteString(CFURLRef u) {
  CFRef<CFURLRef> abs(CFURLCopyAbsoluteURL(u));
  return abs ? textOf(CFURLGetString(abs)) : "<null>";
}

// Each case makes a URL from a path in one style, then checks four things: the URL string, that an
// absolute path gets no base, the path read back in the same style, and the directory flag.
TEST(URLPathStyles, RoundTripsThroughEachStyle) {
  struct Case {
    CFURLPathStyle style;
    const char *path;
    bool isDirectory;
    const char *urlString;
    // pathBack can differ from path: trailing separators are dropped ("Data:Projects:" comes back
    // as "Data:Projects") and doubled slashes collapse ("/tmp//x" comes back as "/tmp/x").
    const char *pathBack;
    // Kept apart from isDirectory because a trailing separator or a root forces a directory URL.
    // For example, "/tmp/x/" with false still expects true.
    bool directoryURL;
  } cases[] = {
      {kCFURLPOSIXPathStyle, "/tmp/x", false, "file:///tmp/x", "/tmp/x", false},
      // A trailing slash makes a directory URL whatever the flag says.
      {kCFURLPOSIXPathStyle, "/tmp/x/", false, "file:///tmp/x/", "/tmp/x", true},
      {kCFURLPOSIXPathStyle, "/tmp/x", true, "file:///tmp/x/", "/tmp/x", true},
      {kCFURLPOSIXPathStyle, "/", true, "file:///", "/", true},
      {kCFURLPOSIXPathStyle, "/tmp//x", false, "file:///tmp/x", "/tmp/x", false},
      // Characters with a meaning in URLs are escaped and come back intact.
      {kCFURLPOSIXPathStyle, "/tmp/a b/c%d#e?f;g", false, "file:///tmp/a%20b/c%25d%23e%3Ff%3Bg",
       "/tmp/a b/c%d#e?f;g", false},
      {kCFURLPOSIXPathStyle, "/tmp/\xC3\xA9t\xC3\xA9", false, "file:///tmp/%C3%A9t%C3%A9", "/tmp/\xC3\xA9t\xC3\xA9",
       false},
      {kCFURLHFSPathStyle, "Computer:Users:me:file.txt", false, "file:///Users/me/file.txt",
       "Computer:Users:me:file.txt", false},
      {kCFURLHFSPathStyle, "Computer:", false, "file:///", "Computer:", true},
      {kCFURLHFSPathStyle, "Data:Projects:", false, "file:///Volumes/Data/Projects/", "Data:Projects", true},
      {kCFURLHFSPathStyle, "Data:", false, "file:///Volumes/Data/", "Data:", true},
      // '/' in an HFS name is ':' in the POSIX name.
      {kCFURLHFSPathStyle, "Computer:a/b", false, "file:///a:b", "Computer:a/b", false},
      {kCFURLWindowsPathStyle, "C:\\dir\\file.txt", false, "file:///C:/dir/file.txt", "C:\\dir\\file.txt", false},
      {kCFURLWindowsPathStyle, "C:\\", false, "file:///C:/", "C:\\", true},
      {kCFURLWindowsPathStyle, "\\\\server\\share\\x", false, "file://server/share/x", "\\\\server\\share\\x", false},
  };
  // ASSERT_TRUE inside this loop returns from the whole test, so one null URL ends every later
  // case too.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    CFRef<CFURLRef> u(CFURLCreateWithFileSystemPath(nullptr, cfString(c.path), c.style, c.isDirectory));
    ASSERT_TRUE(u);
    EXPECT_EQ(textOf(CFURLGetString(u)), c.urlString);
    EXPECT_EQ(CFURLGetBaseURL(u), nullptr);
    // The path is a copy; takeText takes it over and turns a null result into "<null>".
    EXPECT_EQ(takeText(CFURLCopyFileSystemPath(u, c.style)), c.pathBack);
    EXPECT_EQ(CFURLHasDirectoryPath(u), c.directoryURL);
  }
}

TEST(URLPathStyles, ConvertsBetweenStyles) {
  CFRef<CFURLRef> u(CFURLCreateWithFileSystemPath(nullptr, cfString("/Volumes/Data/a b/c"), kCFURLPOSIXPathStyle, false));
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(u, kCFURLHFSPathStyle)), "Data:a b:c");
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(u, kCFURLWindowsPathStyle)), "\\Volumes\\Data\\a b\\c");
  CFRef<CFURLRef> home(CFURLCreateWithFileSystemPath(nullptr, cfString("/Users/me"), kCFURLPOSIXPathStyle, true));
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(home, kCFURLHFSPathStyle)), "Computer:Users:me");
  // file://localhost/ is the same machine; another host has no local path.
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(url("file://localhost/tmp/a%20b"), kCFURLPOSIXPathStyle)), "/tmp/a b");
  // A file URL naming a host other than localhost, and a non-file scheme, both give a null path.
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(url("file://elsewhere/tmp/x"), kCFURLPOSIXPathStyle)), "<null>");
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(url("http://host/tmp/x"), kCFURLPOSIXPathStyle)), "<null>");
  // 3 lies outside the three named styles, and the expected null shows an unknown style is refused
  // rather than treated as a default.
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(u, static_cast<CFURLPathStyle>(3))), "<null>");
}

// A relative path gives a URL whose string holds only the escaped relative part and whose base is
// the current folder. The scheme and the absolute representation therefore come from that base.
TEST(URLPathStyles, RelativePathsKeepTheCurrentFolderAsBase) {
  // If the current folder does not fit in 4096 bytes, getcwd returns null and the ASSERT fails the
  // test.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  struct Case {
    CFURLPathStyle style;
    const char *path;
    // relative is the stored URL string. The leading colon of ":a:b" marks a relative HFS path and
    // is dropped, and "::a" becomes the parent step "../a".
    const char *relative;
    // The expected POSIX form, which is joined onto cwd and normalised for the absolute check. For
    // example, cwd "/w" with "../a" expects "/a".
    const char *posix;
  } cases[] = {
      {kCFURLPOSIXPathStyle, "a/b c", "a/b%20c", "a/b c"},
      {kCFURLPOSIXPathStyle, "a:b", "a%3Ab", "a:b"},  // never read as a scheme
      {kCFURLHFSPathStyle, ":a:b", "a/b", "a/b"},
      {kCFURLHFSPathStyle, "::a", "../a", "../a"},
      {kCFURLWindowsPathStyle, "a\\b", "a/b", "a/b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    CFRef<CFURLRef> u(CFURLCreateWithFileSystemPath(nullptr, cfString(c.path), c.style, false));
    ASSERT_TRUE(u);
    EXPECT_EQ(textOf(CFURLGetString(u)), c.relative);
    ASSERT_TRUE(CFURLGetBaseURL(u));
    EXPECT_EQ(takeText(CFURLCopyScheme(u)), "file");  // from the base
    EXPECT_EQ(takeText(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle)), c.posix);
    UInt8 buf[4096];
    // true asks for resolution against the base, so the buffer gets an absolute path rather than
    // c.posix alone.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, true, buf, sizeof buf));
    // Resolving removes the dot segments.
    EXPECT_EQ(reinterpret_cast<char *>(buf), (std::filesystem::path(cwd) / c.posix).lexically_normal().string());
  }
  // In the other direction, a relative POSIX path read as HFS gets back the leading colon that
  // marks it as relative.
  CFRef<CFURLRef> hfs(CFURLCreateWithFileSystemPath(nullptr, cfString("a/b"), kCFURLPOSIXPathStyle, false));
  EXPECT_EQ(takeText(CFURLCopyFileSystemPath(hfs, kCFURLHFSPathStyle)), ":a:b");
}

TEST(URLPathStyles, RejectsMissingArguments) {
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, nullptr, kCFURLPOSIXPathStyle, false), nullptr);
  // An empty path is refused just like a null one.
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, cfString(""), kCFURLPOSIXPathStyle, false), nullptr);
  EXPECT_EQ(CFURLCopyFileSystemPath(nullptr, kCFURLPOSIXPathStyle), nullptr);
  EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CFURLGetString(nullptr), nullptr);
  // A null URL to append to gives null rather than a URL built from the component alone.
  EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, nullptr, cfString("x"), false), nullptr);
  // A non-URL object is not taken for one.
  EXPECT_EQ(CFURLGetString(reinterpret_cast<CFURLRef>(cfString("file:///x").get())), nullptr);
}

// Guarded checks that nothing was written past the buffer's end. The directory URL's trailing
// slash is dropped, so "/tmp/a b" needs 8 bytes plus the terminating NUL. A 9-byte buffer
// succeeds; an 8-byte one must fail without overrunning.
TEST(URLFileSystemRepresentation, FitsTheBufferOrFails) {
  CFRef<CFURLRef> u(url("file:///tmp/a%20b/"));
  const std::string want = "/tmp/a b";
  testsupport::Guarded exact(want.size() + 1);
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, false, exact.data(), static_cast<CFIndex>(exact.size())));
  EXPECT_EQ(exact.chars(), want);
  EXPECT_TRUE(exact.guardIntact());
  testsupport::Guarded tight(want.size());
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(u, false, tight.data(), static_cast<CFIndex>(tight.size())));
  EXPECT_TRUE(tight.guardIntact());

  // The literal is split after \xFF because a following 'a' would otherwise be read as part of the
  // hex escape. sizeof raw - 1 leaves out the terminating NUL.
  const char raw[] = "/tmp/r\xFF" "aw/";
  CFRef<CFURLRef> fromBytes(
      CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(raw), sizeof raw - 1, false));
  // The byte that is not UTF-8 is kept as a percent escape instead of making the URL fail.
  EXPECT_EQ(textOf(CFURLGetString(fromBytes)), "file:///tmp/r%FFaw/");
  UInt8 back[64];
  // Reading back with resolution gives the raw bytes again, with the trailing slash dropped.
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(fromBytes, true, back, sizeof back));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(back)), "/tmp/r\xFF" "aw");
  // Bytes that are not UTF-8 have no string form.
  EXPECT_EQ(CFURLCopyFileSystemPath(fromBytes, kCFURLPOSIXPathStyle), nullptr);
}

TEST(URLComponents, PathOperations) {
  struct Case {
    const char *op;
    const char *in;
    const char *arg;
    const char *out;
  } cases[] = {
      {"append", "file:///a/b", "c", "file:///a/b/c"},
      {"append", "file:///a/b/", "c", "file:///a/b/c"},
      {"appendDir", "file:///a/b/", "c", "file:///a/b/c/"},
      {"append", "file:///", "x y", "file:///x%20y"},
      {"append", "file:///a", "sub/dir", "file:///a/sub/dir"},
      {"append", "http://host", "p", "http://host/p"},
      {"append", "http://host/a?q=1", "b", "http://host/a/b?q=1"},
      {"delete", "file:///a/b/c", "", "file:///a/b/"},
      {"delete", "file:///a/b/", "", "file:///a/"},
      {"delete", "file:///a", "", "file:///"},
      {"delete", "file:///", "", "file:///"},  // the root is its own parent
      {"last", "file:///a/b%20c/", "", "b c"},
      {"last", "file:///a/b.txt", "", "b.txt"},
      {"last", "file:///", "", "/"},
      {"ext", "file:///a/b.tar.gz", "", "gz"},
      {"ext", "file:///a/b.d/", "", "d"},
      {"ext", "file:///a/.hidden", "", "<null>"},
      {"ext", "file:///a/b", "", "<null>"},
      {"addExt", "file:///a/b", "txt", "file:///a/b.txt"},
      {"addExt", "file:///a/b/", "d", "file:///a/b.d/"},
      {"addExt", "file:///", "d", "<null>"},
      {"delExt", "file:///a/b.txt", "", "file:///a/b"},
      {"delExt", "file:///a/b.d/", "", "file:///a/b/"},
      {"delExt", "file:///a/b", "", "file:///a/b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.in);
    CFRef<CFURLRef> u(url(c.in));
    ASSERT_TRUE(u);
    std::string op = c.op;
    std::string got;
    if (op == "append" || op == "appendDir") {
      CFRef<CFURLRef> r(CFURLCreateCopyAppendingPathComponent(nullptr, u, cfString(c.arg), op == "appendDir"));
      got = r ? textOf(CFURLGetString(r)) : "<null>";
    } else if (op == "delete") {
      CFRef<CFURLRef> r(CFURLCreateCopyDeletingLastPathComponent(nullptr, u));
      got = r ? textOf(CFURLGetString(r)) : "<null>";
    } else if (op == "last") {
      // The last component comes back unescaped ("b%20c/" gives "b c"), and the root's last
      // component is "/".
      got = takeText(CFURLCopyLastPathComponent(u));
    } else if (op == "ext") {
      // The extension is the text after the last dot ("b.tar.gz" gives "gz"). A name whose only
      // dot is the leading one, such as ".hidden", has none.
      got = takeText(CFURLCopyPathExtension(u));
    } else if (op == "addExt") {
      // The root has no name to extend, so appending an extension there yields null.
      CFRef<CFURLRef> r(CFURLCreateCopyAppendingPathExtension(nullptr, u, cfString(c.arg)));
      got = r ? textOf(CFURLGetString(r)) : "<null>";
    } else {
      CFRef<CFURLRef> r(CFURLCreateCopyDeletingPathExtension(nullptr, u));
      got = r ? textOf(CFURLGetString(r)) : "<null>";
    }
    EXPECT_EQ(got, c.out);
  }
}

// Deleting the last component of a relative URL keeps it relative and keeps the same base. When
// only one component exists, "./" is left, and it resolves back to the base folder.
TEST(URLComponents, RelativeURLsKeepTheirBaseThroughOperations) {
  CFRef<CFURLRef> base(url("file:///root/dir/"));
  CFRef<CFURLRef> rel(url("sub/file.txt", base));
  CFRef<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, rel));
  EXPECT_EQ(textOf(CFURLGetString(parent)), "sub/");
  // Pointer equality: the result shares the very base object instead of getting a copy of it.
  EXPECT_EQ(CFURLGetBaseURL(parent), base.get());
  EXPECT_EQ(absoluteString(parent), "file:///root/dir/sub/");
  CFRef<CFURLRef> single(url("file.txt", base));
  CFRef<CFURLRef> here(CFURLCreateCopyDeletingLastPathComponent(nullptr, single));
  EXPECT_EQ(textOf(CFURLGetString(here)), "./");
  EXPECT_EQ(absoluteString(here), "file:///root/dir/");
}

// The path stays escaped ("b%20c;p") while the last component is unescaped ("b c;p"). For the
// query, a null second argument leaves every escape alone, and an empty string unescapes all of
// them, so "%41" becomes "A".
TEST(URLStrings, ParsesComponents) {
  CFRef<CFURLRef> u(url("http://user@Host.example:8080/a/b%20c;p?q=1&r=%41#frag"));
  ASSERT_TRUE(u);
  EXPECT_EQ(takeText(CFURLCopyScheme(u)), "http");
  // The net location keeps the user and port. The host name drops both and keeps its letter case.
  EXPECT_EQ(takeText(CFURLCopyNetLocation(u)), "user@Host.example:8080");
  EXPECT_EQ(takeText(CFURLCopyHostName(u)), "Host.example");
  EXPECT_EQ(CFURLGetPortNumber(u), 8080);
  EXPECT_EQ(takeText(CFURLCopyPath(u)), "/a/b%20c;p");
  EXPECT_EQ(takeText(CFURLCopyQueryString(u, nullptr)), "q=1&r=%41");
  EXPECT_EQ(takeText(CFURLCopyQueryString(u, cfString(""))), "q=1&r=A");
  EXPECT_EQ(takeText(CFURLCopyFragment(u, nullptr)), "frag");
  // The resource specifier is whatever follows the path: the query and the fragment with their '?'
  // and '#' kept.
  EXPECT_EQ(takeText(CFURLCopyResourceSpecifier(u)), "?q=1&r=%41#frag");
  EXPECT_EQ(takeText(CFURLCopyLastPathComponent(u)), "b c;p");
  // A URL without an explicit port reports -1, not the scheme's default.
  EXPECT_EQ(CFURLGetPortNumber(url("http://host/")), -1);
  EXPECT_TRUE(CFURLCanBeDecomposed(u));
  // "mailto:" has no "//" part, so the URL cannot be decomposed. Its path is null, and its
  // resource specifier is everything after the scheme's colon.
  CFRef<CFURLRef> mail(url("mailto:someone@example.com"));
  ASSERT_TRUE(mail);
  EXPECT_FALSE(CFURLCanBeDecomposed(mail));
  EXPECT_EQ(takeText(CFURLCopyPath(mail)), "<null>");
  EXPECT_EQ(takeText(CFURLCopyResourceSpecifier(mail)), "someone@example.com");
}

TEST(URLStrings, RefusesIllegalStrings) {
  // Each string breaks URL syntax: a raw space, a truncated escape, a non-hex escape, a raw
  // non-ASCII byte, a second '#', angle brackets, and the empty string.
  for (const char *bad : {"http://h/a b", "http://h/a%2", "http://h/a%zz", "file:///\xC3\xA9", "a#b#c", "x<y>", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CFURLCreateWithString(nullptr, cfString(bad), nullptr), nullptr);
  }
  // CFURLCreateWithBytes escapes what a URL cannot hold.
  const char text[] = "file:///tmp/a b";
  // Unlike CFURLCreateWithString, this call accepts the raw space and escapes it.
  CFRef<CFURLRef> u(
      CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text), sizeof text - 1, kCFStringEncodingUTF8, nullptr));
  EXPECT_EQ(u ? textOf(CFURLGetString(u)) : "<null>", "file:///tmp/a%20b");
  UInt8 bytes[64];
  EXPECT_EQ(CFURLGetBytes(u, nullptr, 0), 17);
  EXPECT_EQ(CFURLGetBytes(u, bytes, 10), -1);
  EXPECT_EQ(CFURLGetBytes(u, bytes, sizeof bytes), 17);
}

TEST(URLStrings, ResolvesAgainstABase) {
  // The reference resolution examples of RFC 3986, section 5.4.
  CFRef<CFURLRef> base(url("http://a/b/c/d;p?q"));
  struct Case {
    const char *rel;
    const char *abs;
  } cases[] = {{"g", "http://a/b/c/g"},     {"./g", "http://a/b/c/g"},        {"g/", "http://a/b/c/g/"},
               {"/g", "http://a/g"},        {"//g", "http://g"},              {"?y", "http://a/b/c/d;p?y"},
               {"#s", "http://a/b/c/d;p?q#s"}, {"..", "http://a/b/"},         {"../g", "http://a/b/g"},
               {"../../../g", "http://a/g"}, {"g;x=1/../y", "http://a/b/c/y"}, {"g:h", "g:h"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rel);
    CFRef<CFURLRef> u(url(c.rel, base));
    ASSERT_TRUE(u);
    EXPECT_EQ(absoluteString(u), c.abs);
  }
  // For an absolute URL with no base, the absolute copy is expected to be the same object, not a
  // new one.
  CFRef<CFURLRef> plain(url("file:///x"));
  CFRef<CFURLRef> same(CFURLCopyAbsoluteURL(plain));
  EXPECT_EQ(same.get(), plain.get());
}

// Equality covers the string and the base. A trailing slash makes dir differ from a, and the same
// "x" with and without a base also differs. The description shows "string -- base".
TEST(URLObject, EqualityHashAndDescription) {
  CFRef<CFURLRef> base(url("file:///base/"));
  CFRef<CFURLRef> a(url("file:///tmp/x")), b(url("file:///tmp/x")), dir(url("file:///tmp/x/"));
  CFRef<CFURLRef> relA(url("x", base)), relB(url("x", nullptr));
  EXPECT_EQ(CFGetTypeID(a), CFURLGetTypeID());
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, dir));
  EXPECT_FALSE(CFEqual(relA, relB));  // same string, different base
  EXPECT_EQ(takeText(CFCopyDescription(relA)), "x -- file:///base/");
  // The expected pointer equality means copying an immutable URL hands back the object itself.
  CFRef<CFURLRef> copied(static_cast<CFURLRef>(static_cast<CFTypeRef>(ps::obj(a)->copy())));
  EXPECT_EQ(copied.get(), a.get());  // immutable: a copy is the object itself
}

// The fourth argument forces characters that are legal in a URL to be escaped, so "/" becomes
// "%2F". The encoding decides the bytes: é is two escapes in UTF-8 (%C3%A9) and one in Latin-1
// (%E9).
TEST(URLEscapes, AddAndReplace) {
  EXPECT_EQ(takeText(CFURLCreateStringByAddingPercentEscapes(nullptr, cfString("a b/c\xC3\xA9"), nullptr, cfString("/"),
                                                         kCFStringEncodingUTF8)),
            "a%20b%2Fc%C3%A9");
  // The third argument lists characters left as they are, so the space survives unescaped.
  EXPECT_EQ(takeText(CFURLCreateStringByAddingPercentEscapes(nullptr, cfString("a b"), cfString(" "), nullptr, kCFStringEncodingUTF8)),
            "a b");
  EXPECT_EQ(takeText(CFURLCreateStringByAddingPercentEscapes(nullptr, cfString("\xC3\xA9"), nullptr, nullptr,
                                                         kCFStringEncodingISOLatin1)),
            "%E9");
  // The third argument lists escapes to keep. Null keeps all of them, "" decodes all of them, and
  // "/" decodes everything except "%2F".
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("a%20b%2Fc"), nullptr)), "a%20b%2Fc");
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("a%20b%2Fc"), cfString(""))), "a b/c");
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("a%20b%2Fc"), cfString("/"))), "a b%2Fc");
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("%C3%A9"), cfString(""))), "\xC3\xA9");
  // %E9 alone is not valid UTF-8, so decoding it in the default encoding fails. Decoding it as
  // Latin-1 succeeds.
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("%E9"), cfString(""))), "<null>");  // not UTF-8
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapesUsingEncoding(nullptr, cfString("%E9"), cfString(""),
                                                                          kCFStringEncodingISOLatin1)),
            "\xC3\xA9");
  // A truncated escape at the end makes the whole result null.
  EXPECT_EQ(takeText(CFURLCreateStringByReplacingPercentEscapes(nullptr, cfString("bad%2"), cfString(""))), "<null>");
}

}  // namespace
