// psutil_test.cpp: the helpers every layer shares (CoreFoundation/PSUtil.hpp): UTF-8 of code
// points at every length boundary, a string's UTF-8 text, paths of strings and file URLs, and
// whole-file reads with and without a size limit.
#include <CoreFoundation/PSUtil.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::ScratchDir;

TEST(PSUtilUTF8, EncodesEachLengthAtItsBoundaries) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xE9, "\xC3\xA9"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.cp));
    char buf[4] = {};
    int n = ps::encodeUTF8(c.cp, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.bytes);
    std::string appended = "x";
    ps::appendUTF8(appended, c.cp);
    EXPECT_EQ(appended, "x" + c.bytes);
  }
}

TEST(PSUtilUTF8, StringTextIsStrict) {
  EXPECT_EQ(ps::utf8(nullptr), std::nullopt);
  EXPECT_EQ(ps::utf8(CFSTR("")), std::string());
  EXPECT_EQ(ps::utf8(cfString("caf\xC3\xA9 \xF0\x9F\x98\x80")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // An unpaired surrogate has no UTF-8 form.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  CFRef<CFStringRef> broken(CFStringCreateWithCharacters(nullptr, lone, 3));
  EXPECT_EQ(ps::utf8(broken), std::nullopt);
  // The text ends at its first NUL character, as a C string does.
  const UniChar withNul[] = {'a', 0, 'b'};
  CFRef<CFStringRef> nul(CFStringCreateWithCharacters(nullptr, withNul, 3));
  EXPECT_EQ(ps::utf8(nul), "a");
}

TEST(PSUtilPaths, StringAndURLPaths) {
  EXPECT_EQ(ps::fsPath(static_cast<CFStringRef>(nullptr)), std::nullopt);
  EXPECT_EQ(ps::fsPath(CFSTR("")), std::nullopt);
  EXPECT_EQ(ps::fsPath(cfString("/tmp/caf\xC3\xA9 a:b")), "/tmp/caf\xC3\xA9 a:b");

  struct Case {
    const char *url;
    const char *base;
    bool resolve;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b/", nullptr, true, "/tmp/a b"},  // escapes decoded, a folder's last '/' dropped
      {"file://localhost/etc/hosts", nullptr, true, "/etc/hosts"},
      {"c/d", "file:///a/b/", true, "/a/b/c/d"},
      {"c/d", "file:///a/b/", false, "c/d"},
      {"http://host/tmp/x", nullptr, true, std::nullopt},
      {"file://elsewhere/tmp/x", nullptr, true, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    CFRef<CFURLRef> base(c.base ? CFURLCreateWithString(nullptr, cfString(c.base), nullptr) : nullptr);
    CFRef<CFURLRef> url(CFURLCreateWithString(nullptr, cfString(c.url), base));
    ASSERT_TRUE(url);
    EXPECT_EQ(ps::fsPath(url.get(), c.resolve), c.path);
    // The C call answers the same, given room.
    UInt8 buf[256];
    Boolean ok = CFURLGetFileSystemRepresentation(url, c.resolve, buf, sizeof buf);
    EXPECT_EQ(ok != 0, c.path.has_value());
    if (ok && c.path) {
      EXPECT_EQ(reinterpret_cast<const char *>(buf), *c.path);
    }
  }
  EXPECT_EQ(ps::fsPath(static_cast<CFURLRef>(nullptr)), std::nullopt);
}

TEST(PSUtilReadFile, LimitsAndRefusals) {
  ScratchDir dir;
  testsupport::writeFile(dir.sub("eight"), "12345678");
  testsupport::writeFile(dir.sub("empty"), "");
  testsupport::makeDirs(dir.sub("folder"));
  struct Case {
    std::string path;
    size_t limit;
    int err;
    std::string bytes;
  };
  const Case cases[] = {
      {dir.sub("eight"), ps::kNoSizeLimit, 0, "12345678"},
      {dir.sub("eight"), 8, 0, "12345678"},     // exactly the limit
      {dir.sub("eight"), 7, EFBIG, ""},          // one byte over
      {dir.sub("empty"), 0, 0, ""},
      {dir.sub("missing"), ps::kNoSizeLimit, ENOENT, ""},
      {dir.sub("folder"), ps::kNoSizeLimit, EISDIR, ""},
      {dir.sub("folder"), 64, EISDIR, ""},
      {"/dev/null", ps::kNoSizeLimit, 0, ""},    // anything that reads to an end
      {"/dev/null", 64, EINVAL, ""},             // with a limit, regular files only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::string out = "stale";
    EXPECT_EQ(ps::readFile(c.path, out, c.limit), c.err);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
