// nsstring_path_test.cpp: the NSString path methods, the home folder and "~", and the
// file-system representation.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

class NSStringPathTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool_); }
  uintptr_t pool_ = 0;
};

NSString *ns(const char *utf8) { return NSString::stringWithUTF8String_(utf8); }
// A null result becomes "<nil>", so it never equals an expected string, not even "".
std::string u8(const NSString *s) { return s ? s->UTF8String() : "<nil>"; }

// A trailing slash is ignored, the root's last component is "/" itself, a leading-dot name such as
// ".profile" has no extension, and repeated slashes collapse when the last component is deleted.
TEST_F(NSStringPathTest, ComponentsAndExtensions) {
  struct Case {
    const char *path, *last, *ext, *deletingLast, *deletingExt;
  } cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
      {"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock"},
      {"/tmp/", "tmp", "", "/", "/tmp"},
      {"/tmp", "tmp", "", "/", "/tmp"},
      {"/", "/", "", "/", "/"},
      {"scratch.tiff", "scratch.tiff", "tiff", "", "scratch"},
      {"a//b///c.d.e", "c.d.e", "e", "a/b", "a/b/c.d"},
      {"/home/al/.profile", ".profile", "", "/home/al", "/home/al/.profile"},
      {"dir.bundle/", "dir.bundle", "bundle", "", "dir"},
      {"", "", "", "", ""},
  };
  for (const Case &c : cases) {
    NSString *p = ns(c.path);
    EXPECT_EQ(u8(p->lastPathComponent()), c.last) << c.path;
    EXPECT_EQ(u8(p->pathExtension()), c.ext) << c.path;
    EXPECT_EQ(u8(p->stringByDeletingLastPathComponent()), c.deletingLast) << c.path;
    EXPECT_EQ(u8(p->stringByDeletingPathExtension()), c.deletingExt) << c.path;
  }
}

// Redundant slashes in either part collapse, a trailing slash is dropped, and an empty component
// leaves the base as it is.
TEST_F(NSStringPathTest, Appending) {
  struct Case {
    const char *base, *component, *joined;
  } cases[] = {
      {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"}, {"/tmp/", "scratch", "/tmp/scratch"},
      {"/", "scratch", "/scratch"},                  {"", "scratch", "scratch"},
      {"/tmp", "", "/tmp"},                          {"/tmp//", "/a//b/", "/tmp/a/b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(u8(ns(c.base)->stringByAppendingPathComponent_(ns(c.component))), c.joined) << c.base;
  EXPECT_EQ(u8(ns("/tmp/scratch.old")->stringByAppendingPathExtension_(CFSTR("tiff"))), "/tmp/scratch.old.tiff");
  // The trailing slash goes before the extension is added: "/tmp/" gives "/tmp.tiff".
  EXPECT_EQ(u8(ns("/tmp/")->stringByAppendingPathExtension_(CFSTR("tiff"))), "/tmp.tiff");
  // Adding an extension to the root path, or adding one that contains a slash, returns null.
  EXPECT_EQ(ns("/")->stringByAppendingPathExtension_(CFSTR("tiff")), nullptr);
  EXPECT_EQ(ns("a")->stringByAppendingPathExtension_(CFSTR("b/c")), nullptr);
  // A null component throws NSInvalidArgumentException instead of returning null.
  try {
    ns("/tmp")->stringByAppendingPathComponent_(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const NSException &e) {
    EXPECT_TRUE(CFEqual(e.name(), NSInvalidArgumentException));
  }
}

TEST_F(NSStringPathTest, ComponentListsAndStandardizing) {
  auto components = [](const char *p) {
    std::vector<std::string> out;
    for (id c : *ns(p)->pathComponents()) out.push_back(u8(static_cast<NSString *>(c)));
    return out;
  };
  EXPECT_EQ(components("/tmp/scratch"), (std::vector<std::string>{"/", "tmp", "scratch"}));
  EXPECT_EQ(components("tmp//scratch"), (std::vector<std::string>{"tmp", "scratch"}));
  // A leading slash is its own "/" component and a trailing slash adds a final "/", but doubled
  // slashes in the middle add nothing.
  EXPECT_EQ(components("/tmp/"), (std::vector<std::string>{"/", "tmp", "/"}));
  EXPECT_EQ(components("/"), (std::vector<std::string>{"/"}));
  EXPECT_TRUE(components("").empty());
  // Joining the components again drops that trailing "/" entry.
  EXPECT_EQ(u8(NSString::pathWithComponents_(ns("/tmp/scratch/")->pathComponents())), "/tmp/scratch");

  struct Case {
    const char *path, *standard;
  } cases[] = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../x", "/x"}, {"a/../b", "a/../b"},
      {"./a", "a"},             {"~/x/../y", "/home/al/y"},
  };
  // HOME is set before the loop, so the "~" case expands to /home/al.
  testsupport::ScopedEnv home("HOME", "/home/al");
  for (const Case &c : cases) EXPECT_EQ(u8(ns(c.path)->stringByStandardizingPath()), c.standard) << c.path;
  EXPECT_TRUE(ns("/x")->isAbsolutePath());
  // A path that starts with "~" counts as absolute.
  EXPECT_TRUE(ns("~/x")->isAbsolutePath());
  EXPECT_FALSE(ns("x/y")->isAbsolutePath());
  EXPECT_FALSE(ns("")->isAbsolutePath());
}

TEST_F(NSStringPathTest, TildeExpandsAndAbbreviatesOnlyAtComponentBoundaries) {
  // HOME has a trailing slash, yet matching still stops at component boundaries, so "/home/alice"
  // and a nested "/tmp/home/al" stay as they are.
  testsupport::ScopedEnv home("HOME", "/home/al/");
  struct Case {
    const char *path, *abbreviated;
  } abbreviations[] = {
      {"/home/al/Documents", "~/Documents"}, {"/home/al", "~"},           {"/home/al/", "~"},
      {"/home/alice/Documents", "/home/alice/Documents"},                   {"/home", "/home"},
      {"/tmp/home/al", "/tmp/home/al"},
  };
  for (const Case &c : abbreviations)
    EXPECT_EQ(u8(ns(c.path)->stringByAbbreviatingWithTildeInPath()), c.abbreviated) << c.path;
  struct Expansion {
    const char *path, *expanded;
  } expansions[] = {
      {"~", "/home/al"},         {"~/", "/home/al"},       {"~/x/y", "/home/al/x/y"},
      {"/a/~", "/a/~"},          {"~no_such_user_here/x", "~no_such_user_here/x"},
  };
  // Only a leading "~" is expanded. An unknown user name leaves the path unchanged, and so does a
  // "~" deeper in the path.
  for (const Expansion &c : expansions)
    EXPECT_EQ(u8(ns(c.path)->stringByExpandingTildeInPath()), c.expanded) << c.path;
  // Only the leading "/" is checked, since root's home folder depends on the system.
  EXPECT_EQ(u8(ns("~root")->stringByExpandingTildeInPath()).substr(0, 1), "/");
}

TEST_F(NSStringPathTest, FileSystemRepresentationIsUTF8) {
  EXPECT_STREQ(ns("/tmp/caf\xC3\xA9")->fileSystemRepresentation(), "/tmp/caf\xC3\xA9");
  // A lone low surrogate cannot be encoded in UTF-8, so fileSystemRepresentation throws
  // NSCharacterConversionException.
  const unichar lone[] = {'/', 0xDC00};
  try {
    NSString::stringWithCharacters_length_(lone, 2)->fileSystemRepresentation();
    ADD_FAILURE() << "no exception";
  } catch (const NSException &e) {
    EXPECT_TRUE(CFEqual(e.name(), NSCharacterConversionException));
  }
  // "/tmp/x" needs 7 bytes with its terminator, so a 6-byte limit must fail without writing past
  // the guarded buffer.
  testsupport::Guarded buf(6);
  EXPECT_FALSE(ns("/tmp/x")->getFileSystemRepresentation_maxLength_(buf.chars(), 6));
  EXPECT_TRUE(buf.guardIntact());
  // For "abc" the bound reported is 10, well above the 4 bytes actually needed.
  EXPECT_EQ(CFStringGetMaximumSizeOfFileSystemRepresentation(CFSTR("abc")), 10);
  ps::CFRef<CFStringRef> s(CFStringCreateWithFileSystemRepresentation(nullptr, "/tmp/caf\xC3\xA9"));
  // The 10 UTF-8 bytes decode to 9 UTF-16 units: eight ASCII characters plus one for é.
  EXPECT_EQ(CFStringGetLength(s), 9);
}

}  // namespace
